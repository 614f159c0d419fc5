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
