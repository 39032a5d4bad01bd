# The application's constants, defined once. They feed the host's
# configuration (app_config.hpp), the interface build (APP_VERSION,
# WORKBOOK_FOLDER and the settings below), the desktop entry and the package information.
set(TESSARINE_PRODUCT_NAME "Tessarine")
set(TESSARINE_VERSION "2.1.0")
set(TESSARINE_IDENTIFIER "com.halvene.tessarine")
set(TESSARINE_AUTHORS "Halvene")
set(TESSARINE_COMPANY "Halvene Media")
set(TESSARINE_DESCRIPTION "Halvene Data Engine")
set(TESSARINE_PACKAGE_NAME "halvene-data-engine")
set(TESSARINE_WINDOW_TITLE "Halvene - Tessarine")
# The folder of the data folder that holds the units' workbooks, and the
# Secret Service schema the connection token is kept under.
set(TESSARINE_WORKBOOK_FOLDER "HalveneApp")
set(TESSARINE_TOKEN_SCHEMA "${TESSARINE_IDENTIFIER}.ConnectionToken")

# Settings of the interface, compiled in. The defaults point at the local
# service stand-in that `make run` starts; build against another service with
#   cmake -DTESSARINE_SERVICE_SITE_URL=https://service.example ...
# The site is scheme and host only; the endpoint is always the site followed
# by "/api.php", so the two can never point at different services.
set(TESSARINE_STAND_IN_PORT "8787" CACHE STRING "Port of the local service stand-in")
set(TESSARINE_SERVICE_SITE_URL "" CACHE STRING
    "Processing service web site: scheme and host, no path (the endpoint is this followed by /api.php); empty: the local stand-in")
# Empty follows the stand-in's port, also when the port changes later.
if(TESSARINE_SERVICE_SITE_URL STREQUAL "")
  set(TESSARINE_SERVICE_SITE_URL "http://127.0.0.1:${TESSARINE_STAND_IN_PORT}")
endif()
string(REGEX REPLACE "/$" "" TESSARINE_SERVICE_SITE_URL "${TESSARINE_SERVICE_SITE_URL}")
if(NOT TESSARINE_SERVICE_SITE_URL MATCHES "^https?://[^/?#]+$")
  message(FATAL_ERROR "TESSARINE_SERVICE_SITE_URL must be a scheme and a host without a path, "
                      "such as https://service.example (got \"${TESSARINE_SERVICE_SITE_URL}\")")
endif()
set(TESSARINE_TOKEN_PREFIX "hv_live_" CACHE STRING "Fixed prefix of connection tokens")
set(TESSARINE_SUPPORT_PHONE "+91 80 4718 2210" CACHE STRING "Support telephone number")
set(TESSARINE_LIBREOFFICE_DOWNLOAD_URL "https://www.libreoffice.org/download/download-libreoffice/" CACHE STRING "Spreadsheet program download page")
set(TESSARINE_ACROBAT_READER_DOWNLOAD_URL "https://get.adobe.com/reader/" CACHE STRING "PDF viewer download page")
set(TESSARINE_WEB_FONT_STYLESHEET_URL "https://fonts.googleapis.com/css2?family=Inter:wght@300;400;500;600;700&family=Outfit:wght@300;400;500;600;700;800;900&display=swap" CACHE STRING "Web-font style sheet")
