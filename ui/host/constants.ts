// Constants of the interface shared by the root and the service client.
export { APP_VERSION } from './settings';

// Rupees per consumed unit; the rate half of the wallet.
export const WALLET_RATE = 0.05;

// Time limit of one login sync, covering the request and its whole body.
export const SYNC_TIMEOUT_MS = 15000;

// How long a toast stays on screen unless replaced or closed.
export const TOAST_LIFETIME_MS = 5000;
