// Every text of the create-unit dialog and its outcomes.

export const DIALOG_TITLE = 'Create Project Unit';
export const NAME_LABEL = 'Unit Name';
export const NAME_PLACEHOLDER = 'e.g. Retail Invoices 2026...';
export const LOGIC_LABEL = 'Processing Algorithm';
export const DEFAULT_ALGORITHM = 'Default Algorithm';
export const CREATE_BUTTON = 'Create Unit';
export const CREATING_BUTTON = 'Initializing...';
export const CLOSE_LABEL = 'Close';

export const CREATED_TITLE = 'Unit Setup Success';
export const createdDesc = (name: string) => `Your new extraction unit "${name}" is ready.`;
export const BLOCKED_TITLE = 'Setup Blocked';
export const NAME_REFUSED_DESC =
  'A unit name cannot be only dots or contain < > : " / \\ | ? * or control characters.';
export const NAME_TOO_LONG_DESC = 'This unit name is too long to be used as a file name. Choose a shorter name.';
export const NAME_TAKEN_DESC = 'A unit of this name already exists. Choose another name.';
export const STORE_FAILED_DESC = 'There was a problem preparing the database entries.';
export const CREATE_FAILED_CONSOLE = 'Failed to create project';
