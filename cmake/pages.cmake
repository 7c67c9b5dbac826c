# The embedded pages and icons. The built pages (ui/dist, built here by `npm run build` on the
# pages' own Node.js, scripts/pages-npm) or, while there are no pages, a fall-back page, and the
# icons rendered from icons/kelvo.svg become generated asset tables compiled into kelvo_context, so
# the program is one self-contained file.

# The pages' content-security policy, one line in src/context/csp.txt: compiled in as
# context/csp.h (the header the page server sends and the <meta> the embedding adds), placed
# by the page build as the first <meta> of index.html, and sent by the pages' test server.
set(KELVO_CSP_FILE ${CMAKE_SOURCE_DIR}/src/context/csp.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELVO_CSP_FILE})
file(READ ${KELVO_CSP_FILE} KELVO_CSP)
string(STRIP "${KELVO_CSP}" KELVO_CSP)
configure_file(${CMAKE_SOURCE_DIR}/src/context/csp.h.in ${CMAKE_BINARY_DIR}/generated/context/csp.h
               @ONLY)

# The generator: a folder in, the C++ source of its Brotli-compressed asset table out.
add_library(kelvo_embed STATIC ${CMAKE_SOURCE_DIR}/src/context/embed/asset_source.cpp
                               ${CMAKE_SOURCE_DIR}/src/context/embed/mime_type.cpp)
target_include_directories(kelvo_embed PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(kelvo_embed PUBLIC fmt::fmt PkgConfig::KELVO_SYS PRIVATE kelvo_warnings)
add_executable(kelvo_embed_assets ${CMAKE_SOURCE_DIR}/src/context/embed/embed_assets_main.cpp)
target_link_libraries(kelvo_embed_assets PRIVATE kelvo_embed kelvo_warnings)

# kelvo_embed_assets(<out-var> <folder> <function> [NO_POLICY_META] [GENERATED] [DEPENDS files...]):
# generates <function>.cpp (`const AssetTable& <function>()`) from <folder>. A GENERATED folder
# is made during the build: its DEPENDS stand for its files.
function(kelvo_embed_assets out folder function)
  cmake_parse_arguments(ARG "NO_POLICY_META;GENERATED" "" "DEPENDS" ${ARGN})
  set(output ${CMAKE_BINARY_DIR}/generated/${function}.cpp)
  set(flags)
  if(ARG_NO_POLICY_META)
    set(flags --no-policy-meta)
  endif()
  set(inputs)
  if(NOT ARG_GENERATED)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND kelvo_embed_assets ${folder} ${output} ${function} ${flags}
    DEPENDS kelvo_embed_assets ${inputs} ${ARG_DEPENDS}
    COMMENT "Embedding ${folder}" VERBATIM)
  set(${out} ${output} PARENT_SCOPE)
endfunction()

if(EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  set(KELVO_PAGES_NPM ${CMAKE_SOURCE_DIR}/scripts/pages-npm)
  file(GLOB_RECURSE KELVO_UI_INPUTS CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/*)
  file(GLOB KELVO_UI_CONFIG CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.json
       ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/*.ts ${CMAKE_SOURCE_DIR}/ui/*.js
       ${CMAKE_SOURCE_DIR}/ui/toolchain/*.json)
  set(KELVO_UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(OUTPUT ${KELVO_UI_STAMP}
    COMMAND ${KELVO_PAGES_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${KELVO_UI_STAMP}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${KELVO_UI_INPUTS} ${KELVO_UI_CONFIG} ${KELVO_CSP_FILE}
    COMMENT "Building the pages (npm run build)" VERBATIM)
  kelvo_embed_assets(KELVO_PAGES_SOURCE ${CMAKE_SOURCE_DIR}/ui/dist embedded_pages GENERATED
                     DEPENDS ${KELVO_UI_STAMP})
else()
  kelvo_embed_assets(KELVO_PAGES_SOURCE ${CMAKE_SOURCE_DIR}/src/context/fallback_pages
                     embedded_pages)
endif()

# Icons, drawn in icons/kelvo.svg and rendered to PNG at build time.
find_program(KELVO_RSVG_CONVERT rsvg-convert REQUIRED)
set(KELVO_ICON_SIZES 16 24 32 48 64 128 256)
set(KELVO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(KELVO_ICON_FILES)
foreach(size ${KELVO_ICON_SIZES})
  set(png ${KELVO_ICON_DIR}/${size}x${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVO_ICON_DIR}
    COMMAND ${KELVO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/icons/kelvo.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/icons/kelvo.svg VERBATIM)
  list(APPEND KELVO_ICON_FILES ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME com.halvern.kelvo.png)
endforeach()
kelvo_embed_assets(KELVO_ICONS_SOURCE ${KELVO_ICON_DIR} embedded_icons NO_POLICY_META GENERATED
                   DEPENDS ${KELVO_ICON_FILES})
install(FILES ${CMAKE_SOURCE_DIR}/icons/kelvo.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME com.halvern.kelvo.svg)
install(FILES ${CMAKE_SOURCE_DIR}/icons/com.halvern.kelvo.desktop DESTINATION share/applications)

target_sources(kelvo_context PRIVATE ${KELVO_PAGES_SOURCE} ${KELVO_ICONS_SOURCE})
