import { isJsonObject } from '../../data/records';
import { requestCheckUpdate } from '../../data/serviceClient';
import {
  INVALID_RELEASE_ANSWER,
  UPDATE_OFFER_DEFAULT_CHANGELOG,
  UPDATE_OFFER_INTRO,
  UPDATE_OFFER_QUESTION,
  UPDATE_OFFER_WHATS_NEW,
  updateOfferTitle,
} from './accountTexts';

export interface Release {
  latestVersion: string;
  changelog: string | null;
}

// The newest release as the service names it. Rejects with "Invalid response
// format" when the answer has no non-empty text `latest_version`.
export async function fetchLatestRelease(): Promise<Release> {
  const reply = await requestCheckUpdate();
  if (!isJsonObject(reply) || typeof reply.latest_version !== 'string' || reply.latest_version === '') {
    throw new Error(INVALID_RELEASE_ANSWER);
  }
  return { latestVersion: reply.latest_version, changelog: typeof reply.changelog === 'string' ? reply.changelog : null };
}

// Versions are compared as plain texts, exactly: any other text than this
// build's version, an older one included, is offered as an update.
export const isUpdateOffered = (latestVersion: string, appVersion: string) => latestVersion !== appVersion;

export function updateOffer(release: Release): { title: string; desc: string } {
  const changelog = release.changelog ? release.changelog : UPDATE_OFFER_DEFAULT_CHANGELOG;
  return {
    title: updateOfferTitle(release.latestVersion),
    desc: `${UPDATE_OFFER_INTRO}\n\n${UPDATE_OFFER_WHATS_NEW}\n${changelog}\n\n${UPDATE_OFFER_QUESTION}`,
  };
}
