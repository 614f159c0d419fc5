# The application's identity: the one record from which the host's built-in identity
# (a generated header), the desktop entry, the AppStream file and the package are made.
# The version is the project's own (project() in the top CMakeLists.txt); package.json
# repeats it, with the package name, description and author, and a test holds them equal.

set(NVT_PRODUCT_NAME "Rodorav Avav")
set(NVT_APP_ID "africa.norvane.team")
set(NVT_EXECUTABLE "${PROJECT_NAME}")
set(NVT_PUBLISHER "Dovivav Irada Vezevezi")
set(NVT_DESCRIPTION "${PROJECT_DESCRIPTION}")
# Package icons, in this order. The first PNG is also the window icon, embedded at build
# time; the .icns and .ico forms are for other desktops and are not installed here.
set(NVT_ICONS
  icons/32x32.png
  icons/128x128.png
  icons/128x128@2x.png
  icons/icon.icns
  icons/icon.ico)

foreach(icon IN LISTS NVT_ICONS)
  if(icon MATCHES "\\.png$")
    set(NVT_WINDOW_ICON "${PROJECT_SOURCE_DIR}/${icon}")
    break()
  endif()
endforeach()

# What the desktop and the package manager show besides the above. The summary is the
# description without the product name in front of it.
string(REGEX REPLACE "^${NVT_PRODUCT_NAME}: " "" NVT_SUMMARY "${NVT_DESCRIPTION}")
string(SUBSTRING "${NVT_SUMMARY}" 0 1 first)
string(SUBSTRING "${NVT_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(NVT_SUMMARY "${first}${rest}")
set(NVT_ABOUT
  "Technicians, support agents, sales people and administrators of an internet service provider sign in with their Norvane dashboard account and see what their permissions allow: open and late jobs with the field actions on each, the support ticket queue, customer look-up with account actions and payment prompts, the sales coverage check and lead follow-up, and the daily overview with approvals."
  "The company code DEMO tries every screen with sample data, without any network.")
set(NVT_CONTACT "support@norvane.africa")
set(NVT_HOMEPAGE "https://norvane.africa/team")
# The one release so far, for the AppStream file and the package's change log.
set(NVT_RELEASE_DATE "2026-12-13")
