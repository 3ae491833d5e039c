# The application icon. icons/kestrulan.svg is the one drawing; rsvg-convert
# turns it into the PNG sizes at build time. The window programs embed the
# PNGs as the window's default icon (table `window_icons`); an installation
# puts them into the icon theme beside the .desktop entry.

find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(icon_source ${CMAKE_CURRENT_SOURCE_DIR}/icons/kestrulan.svg)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icon_pngs)
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${icon_dir}/kestrulan-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_source}
    DEPENDS ${icon_source}
    COMMENT "Drawing the ${size} px application icon"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME kestrulan.png)
endforeach()
install(FILES ${icon_source} DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/kestrulan.desktop DESTINATION share/applications)

kestrulan_frontend_table(kestrulan_window_icons window_icons ${icon_dir} DEPENDS ${icon_pngs})
