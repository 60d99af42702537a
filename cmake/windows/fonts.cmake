# The label PDF's fonts beside each Windows program that may write one: fontconfig on
# Windows reads <program's folder>\fonts\fonts.conf, and that file names the folder itself
# as the fonts' folder. The fonts are Debian's (culmus, fonts-dejavu-core), the files the
# Linux build's fontconfig picks for the families the PDF asks for; conf.d holds
# fontconfig's default rules, as on Linux.
file(GLOB ZDR_PDF_FONTS
  /usr/share/fonts/truetype/culmus/DavidCLM-*.otf
  /usr/share/fonts/truetype/culmus/MiriamCLM-*.ttf
  /usr/share/fonts/truetype/culmus/SimpleCLM-*.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-*.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSerif-*.ttf)
if(NOT ZDR_PDF_FONTS)
  message(FATAL_ERROR "The label PDF's fonts are missing: install culmus and fonts-dejavu-core")
endif()

set(ZDR_FONTS_CONF ${CMAKE_CURRENT_LIST_DIR}/fonts.conf)

function(zdr_windows_fonts folder)
  file(MAKE_DIRECTORY ${folder}/fonts)
  file(COPY ${ZDR_PDF_FONTS} ${ZDR_FONTS_CONF} DESTINATION ${folder}/fonts)
  if(EXISTS ${ZDR_WINDOWS_PREFIX}/etc/fonts/conf.d)
    file(COPY ${ZDR_WINDOWS_PREFIX}/etc/fonts/conf.d DESTINATION ${folder}/fonts
      FOLLOW_SYMLINK_CHAIN)
  endif()
endfunction()
