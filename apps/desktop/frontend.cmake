# The front-end files built into the programs.
#
# embed_frontend (tools/) compresses every file of a folder with Brotli into
# one blob and generates the table that serves it (frontend_files.hpp).

find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(BROTLI_ENCODER REQUIRED IMPORTED_TARGET libbrotlienc)

add_executable(embed_frontend ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_frontend.cpp)
target_link_libraries(embed_frontend PRIVATE PkgConfig::BROTLI_ENCODER OpenSSL::Crypto)

# kestrulan_frontend_table(<target> <function> <input folder> [DEPENDS files…])
# A static library defining `const FileTable& <function>()` over the files
# of <input folder>, regenerated when one of DEPENDS changes.
function(kestrulan_frontend_table target function input)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(source ${out_dir}/${function}.cpp)
  set(blob ${out_dir}/${function}.br)
  add_custom_command(
    OUTPUT ${source} ${blob}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND embed_frontend ${input} ${source} ${blob} ${function}
    DEPENDS embed_frontend ${ARG_DEPENDS}
    COMMENT "Embedding the front-end files of ${input}"
    VERBATIM)
  # The blob is included by the assembler, so the object depends on it.
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${blob})
  add_library(${target} STATIC ${source})
  target_link_libraries(${target} PUBLIC brenvolta_desktop_lib)
endfunction()

# The real front-end: built by Vite from apps/desktop/ui into the build tree
# when its packages are installed; else an existing ui/dist; else nothing
# (the programs then serve no page).
set(ui_dir ${CMAKE_CURRENT_SOURCE_DIR}/ui)
if(EXISTS ${ui_dir}/node_modules/.bin/vite)
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui_dir}/src/* ${ui_dir}/public/*)
  set(ui_dist ${CMAKE_CURRENT_BINARY_DIR}/ui-dist)
  set(ui_stamp ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(
    OUTPUT ${ui_stamp}
    COMMAND ${ui_dir}/node_modules/.bin/vite build --outDir ${ui_dist} --emptyOutDir
            --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${ui_stamp}
    WORKING_DIRECTORY ${ui_dir}
    DEPENDS ${ui_sources} ${ui_dir}/index.html ${ui_dir}/vite.config.ts ${ui_dir}/package.json
            ${ui_dir}/package-lock.json ${ui_dir}/tsconfig.json
            ${CMAKE_CURRENT_SOURCE_DIR}/THIRD_PARTY_NOTICES.txt
    COMMENT "Building the front-end"
    VERBATIM)
  kestrulan_frontend_table(kestrulan_frontend embedded_frontend ${ui_dist} DEPENDS ${ui_stamp})
elseif(EXISTS ${ui_dir}/dist/index.html)
  file(GLOB_RECURSE ui_dist_files CONFIGURE_DEPENDS ${ui_dir}/dist/*)
  kestrulan_frontend_table(kestrulan_frontend embedded_frontend ${ui_dir}/dist
                           DEPENDS ${ui_dist_files})
else()
  message(WARNING "The front-end is not built (run scripts/install-deps); "
                  "the programs embed no page.")
  kestrulan_frontend_table(kestrulan_frontend embedded_frontend ${ui_dir}/dist)
endif()
