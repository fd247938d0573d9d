# Tests of the waving flags: the renderer, the picture box and the flags of a started launcher.
kelvaro_add_qtest(tst_sinusflag SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sinusflag.cpp ${CMAKE_CURRENT_LIST_DIR}/CodedImage.h LIBS kelvarosetup_gui)
kelvaro_add_qtest(tst_sinusflag_picturebox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sinusflag_picturebox.cpp ${CMAKE_CURRENT_LIST_DIR}/CodedImage.h LIBS kelvarosetup_gui)
kelvaro_add_qtest(tst_sinusflag_launcher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sinusflag_launcher.cpp LIBS kelvarosetup_gui)
