# Installs the desktop entries TROVANE_DESKTOP_ENTRIES into
# share/applications of the prefix, their Exec naming the program as
# `trovane` where the prefix's bin is on the system's PATH, else by its
# absolute path: the menu does not look in a prefix of its own, such as
# ~/.local/opt/trovane. A package is installed where CPack says, not in its
# staging folder. TROVANE_DESKTOP_STAGE is a scratch folder for the entries.
if(CPACK_PACKAGING_INSTALL_PREFIX)
  set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
else()
  set(prefix "${CMAKE_INSTALL_PREFIX}")
endif()
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
if(prefix MATCHES "^(/usr|/usr/local|/)$")
  set(exec "trovane")
else()
  set(program "${prefix}/bin/trovane")
  if(program MATCHES "^[A-Za-z0-9/._+-]+$")
    set(exec "${program}")
  else()
    # Quoted as the Exec key wants, then the escapes of every string value
    # ("\" doubled), then "%" doubled so that it is no field code.
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${program}")
    set(exec "\"${exec}\"")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "%" "%%" exec "${exec}")
  endif()
endif()

string(MD5 key "${prefix}")
set(stage "${TROVANE_DESKTOP_STAGE}/${key}")
file(MAKE_DIRECTORY "${stage}")
set(entries "")
foreach(source IN LISTS TROVANE_DESKTOP_ENTRIES)
  get_filename_component(name "${source}" NAME)
  file(READ "${source}" text)
  string(REPLACE "\nExec=trovane " "\nExec=${exec} " text "${text}")
  string(REPLACE "\nExec=trovane\n" "\nExec=${exec}\n" text "${text}")
  file(WRITE "${stage}/${name}" "${text}")
  list(APPEND entries "${stage}/${name}")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  FILES ${entries})
