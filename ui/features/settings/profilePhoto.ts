import { PHOTO_NOT_STORED_CONSOLE } from './texts';

// The one user setting: the profile photo as a data URL, kept in the web
// view's local storage for the workstation (not for an account).
export const PROFILE_PHOTO_KEY = 'hv_profile_photo';

export function readProfilePhoto(): string | null {
  try {
    return window.localStorage.getItem(PROFILE_PHOTO_KEY);
  } catch {
    return null;
  }
}

// True when stored. A photo larger than local storage allows is refused by
// it; the refusal goes to the console only, and the stored photo stays.
export function storeProfilePhoto(dataUrl: string): boolean {
  try {
    window.localStorage.setItem(PROFILE_PHOTO_KEY, dataUrl);
    return true;
  } catch (error) {
    console.error(PHOTO_NOT_STORED_CONSOLE, error);
    return false;
  }
}

// The whole file as a data URL; rejects when the file cannot be read.
export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('not a data URL')));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}
