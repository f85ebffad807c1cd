# Every third-party library of the stack, found once for the whole tree.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent Multimedia Pdf Svg Test DBus)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(Qt6Keychain REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-randr)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavdevice libavfilter libswscale libswresample libavutil)

# pocketsphinx.pc and sphinxbase.pc name ${includedir}/sphinxbase, which Debian does not ship;
# an IMPORTED_TARGET would refuse the missing folder, so the flags are taken by hand.
pkg_check_modules(PS REQUIRED pocketsphinx sphinxbase)
set(_ps_includes "")
foreach(dir IN LISTS PS_INCLUDE_DIRS)
  if(EXISTS "${dir}")
    list(APPEND _ps_includes "${dir}")
  endif()
endforeach()
add_library(velmora_pocketsphinx INTERFACE)
target_include_directories(velmora_pocketsphinx SYSTEM INTERFACE ${_ps_includes})
target_link_libraries(velmora_pocketsphinx INTERFACE ${PS_LINK_LIBRARIES})
pkg_get_variable(PS_MODELDIR pocketsphinx modeldir)

# CLD2 has no pkg-config file. The full tables live in cld2_full, which must come before cld2
# and must not be dropped by --as-needed.
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
find_library(CLD2_LIBRARY cld2 REQUIRED)
find_library(CLD2_FULL_LIBRARY cld2_full REQUIRED)
add_library(velmora_cld2 INTERFACE)
target_include_directories(velmora_cld2 SYSTEM INTERFACE ${CLD2_INCLUDE_DIR})
target_link_libraries(velmora_cld2 INTERFACE
  "-Wl,--push-state,--no-as-needed" ${CLD2_FULL_LIBRARY} ${CLD2_LIBRARY} "-Wl,--pop-state")
