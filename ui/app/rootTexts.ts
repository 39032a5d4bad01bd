// Every text of the application root, its toast and its question dialog.

export const CONFIRM_CANCEL = 'Cancel';
export const CONFIRM_PROCEED = 'Proceed';

export const LOAD_PROJECTS_FAILED = 'Failed to load projects';
export const LOAD_SCHEMAS_FAILED = 'Failed to load schemas';
