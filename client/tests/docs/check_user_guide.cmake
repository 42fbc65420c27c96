# Checks that the shop owner's guide stays true to the application:
#   - every screenshot it shows (screenshots/NAME.png) exists in the screenshot folder;
#   - every text it quotes from the application as **"Text"** (buttons, tabs, tiles, titles,
#     messages) is a string in the application's sources. A part in square brackets stands for
#     what the application fills in ("Insufficient stock for [item] at branch [branch]"): then each
#     fixed part between them must be in the sources. A "*" in such a text is written "\*", as
#     Markdown wants it inside bold text.
#
#   cmake -DGUIDE=docs/user-guide.md -DSCREENSHOTS=docs/screenshots -DSOURCES=client/src -P check_user_guide.cmake
#
# Fails with the list of what is missing.

foreach(variable GUIDE SCREENSHOTS SOURCES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_user_guide: -D${variable}=... is required")
  endif()
endforeach()
if(NOT EXISTS "${GUIDE}")
  message(FATAL_ERROR "check_user_guide: ${GUIDE} does not exist")
endif()

# CMake lists are ";"-separated: a ";" in the guide or the sources stands as this character.
string(ASCII 31 semicolon)
file(READ "${GUIDE}" guide)
string(REPLACE ";" "${semicolon}" guide "${guide}")

set(missing_pictures "")
string(REGEX MATCHALL "screenshots/[A-Za-z0-9_.-]+\\.png" pictures "${guide}")
list(REMOVE_DUPLICATES pictures)
foreach(picture IN LISTS pictures)
  get_filename_component(name "${picture}" NAME)
  if(NOT EXISTS "${SCREENSHOTS}/${name}")
    string(APPEND missing_pictures "\n  ${name}")
  endif()
endforeach()

file(GLOB_RECURSE source_files "${SOURCES}/*.cpp" "${SOURCES}/*.h")
set(sources "")
foreach(file IN LISTS source_files)
  file(READ "${file}" content)
  string(APPEND sources "${content}")
endforeach()
string(REPLACE ";" "${semicolon}" sources "${sources}")
# Literals written side by side over two lines are one string to the compiler, and here too.
string(REGEX REPLACE "\"[ \t]*\n[ \t]*\"" "" sources "${sources}")

set(missing_texts "")
string(REGEX MATCHALL "\\*\\*\"[^\"\n]+\"\\*\\*" quotes "${guide}")
list(REMOVE_DUPLICATES quotes)
list(LENGTH quotes quote_count)
foreach(quote IN LISTS quotes)
  string(REGEX REPLACE "^\\*\\*\"(.*)\"\\*\\*$" "\\1" text "${quote}")
  # Markdown asks for a "*" inside bold text to be written "\*".
  string(REPLACE "\\*" "*" text "${text}")
  if(text MATCHES "\\[[^]]*\\]")
    string(REGEX REPLACE "\\[[^]]*\\]" ";" pieces "${text}")
    set(found TRUE)
    foreach(piece IN LISTS pieces)
      if(NOT piece STREQUAL "")
        string(FIND "${sources}" "${piece}" at)
        if(at EQUAL -1)
          set(found FALSE)
        endif()
      endif()
    endforeach()
  else()
    string(FIND "${sources}" "\"${text}\"" at)
    if(at EQUAL -1)
      set(found FALSE)
    else()
      set(found TRUE)
    endif()
  endif()
  if(NOT found)
    string(REPLACE "${semicolon}" ";" text "${text}")
    string(APPEND missing_texts "\n  \"${text}\"")
  endif()
endforeach()

set(report "")
if(missing_pictures)
  string(APPEND report "\nScreenshots the guide shows that are not in ${SCREENSHOTS}:${missing_pictures}\n")
endif()
if(missing_texts)
  string(APPEND report "\nTexts the guide quotes that are not strings in ${SOURCES}:${missing_texts}\n")
endif()
if(report)
  # NOTICE prints the list as it is; FATAL_ERROR would re-wrap it.
  message(NOTICE "${GUIDE} is not true to the application.${report}")
  message(FATAL_ERROR "check_user_guide: the guide names what the application does not have (listed above)")
endif()
list(LENGTH pictures picture_count)
message(STATUS "${GUIDE}: ${picture_count} screenshots and ${quote_count} quoted texts, all present")
