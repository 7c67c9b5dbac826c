# Every library comes from a Debian package listed in deps/apt.txt (those only the tests use in
# deps/apt-tests.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)

pkg_check_modules(KELVO_SYS REQUIRED IMPORTED_TARGET
  glib-2.0 gio-2.0 gio-unix-2.0
  gtk+-3.0 webkit2gtk-4.1
  libcurl libsecret-1 dbusmenu-glib-0.4 x11 libnotify libpulse libmpg123
  icu-uc icu-i18n libsodium libzip libpcre2-8 libpng libbrotlidec libbrotlienc)

# Standalone Asio is header-only.
add_library(kelvo_asio INTERFACE)
target_compile_definitions(kelvo_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

# The parser runtime that reads commands with bash's grammar (third_party/tree-sitter-bash).
pkg_check_modules(KELVO_TREE_SITTER REQUIRED IMPORTED_TARGET tree-sitter)
