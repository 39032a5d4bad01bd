// Settings compiled in at build time from config/constants.cmake (see vite.config.ts).
declare const __TESSARINE_SETTINGS__: {
  APP_VERSION: string;
  WORKBOOK_FOLDER: string;
  SERVICE_SITE_URL: string;
  TOKEN_PREFIX: string;
  SUPPORT_PHONE: string;
  LIBREOFFICE_DOWNLOAD_URL: string;
  ACROBAT_READER_DOWNLOAD_URL: string;
  WEB_FONT_STYLESHEET_URL: string;
};

export const APP_VERSION = __TESSARINE_SETTINGS__.APP_VERSION;
// The folder of the data folder that holds the units' workbooks, as the
// native workbook commands name it.
export const WORKBOOK_FOLDER = __TESSARINE_SETTINGS__.WORKBOOK_FOLDER;
// The site is scheme and host; the service's one endpoint lives below it.
export const SERVICE_SITE_URL = __TESSARINE_SETTINGS__.SERVICE_SITE_URL;
export const API_URL = `${SERVICE_SITE_URL}/api.php`;
export const TOKEN_PREFIX = __TESSARINE_SETTINGS__.TOKEN_PREFIX;
export const SUPPORT_PHONE = __TESSARINE_SETTINGS__.SUPPORT_PHONE;
export const LIBREOFFICE_DOWNLOAD_URL = __TESSARINE_SETTINGS__.LIBREOFFICE_DOWNLOAD_URL;
export const ACROBAT_READER_DOWNLOAD_URL = __TESSARINE_SETTINGS__.ACROBAT_READER_DOWNLOAD_URL;
export const WEB_FONT_STYLESHEET_URL = __TESSARINE_SETTINGS__.WEB_FONT_STYLESHEET_URL;
