# The program's version, everywhere it shows: the tools' --version, the Windows version resource (and so the about
# box), the web page's footer and the release packages' names. The one number is the VERSION of the top-level
# project(); a build from a commit that is not tagged v<VERSION> adds "+g" and the commit's short hash
# (1.0.0+g1a2b3c4), and a tree without git carries the number alone.
#
#   ombrel_version(NUMBER OUTPUT_DIR)
# sets OMBREL_VERSION (the full text), OMBREL_VERSION_MAJOR/_MINOR/_PATCH and OMBREL_SOURCE_DATE_EPOCH (the
# commit's time, empty without git), and writes OUTPUT_DIR/ombrel_version.h and OUTPUT_DIR/version.txt.
# The commit is read at configure time; a commit or checkout reconfigures the build, so the text never goes stale.
function(ombrel_version number output_dir)
  get_filename_component(source_root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" matched "${number}")
  if(NOT matched)
    message(FATAL_ERROR "The project version must read MAJOR.MINOR.PATCH, not \"${number}\"")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  set(patch ${CMAKE_MATCH_3})
  set(full ${number})
  set(epoch "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_root} rev-parse --short=7 HEAD
                    OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND hash)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_root} tag --points-at HEAD
                      OUTPUT_VARIABLE tags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(REPLACE "\n" ";" tags "${tags}")
      if(NOT "v${number}" IN_LIST tags)
        set(full "${number}+g${hash}")
      endif()
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_root} log -1 --format=%ct HEAD
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      # Configure again when HEAD moves: the files that tell where it points and what it points to.
      foreach(ref HEAD packed-refs)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_root} rev-parse --git-path ${ref}
                        WORKING_DIRECTORY ${source_root} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
        if(path)
          get_filename_component(path ${path} ABSOLUTE BASE_DIR ${source_root})
          if(EXISTS ${path})
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
          endif()
        endif()
      endforeach()
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_root} symbolic-ref -q HEAD
                      OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(branch)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_root} rev-parse --git-path ${branch}
                        WORKING_DIRECTORY ${source_root} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
        get_filename_component(path ${path} ABSOLUTE BASE_DIR ${source_root})
        if(EXISTS ${path})
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
        endif()
      endif()
    endif()
  endif()
  set(OMBREL_VERSION ${full})
  set(OMBREL_VERSION_MAJOR ${major})
  set(OMBREL_VERSION_MINOR ${minor})
  set(OMBREL_VERSION_PATCH ${patch})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ombrel_version.h.in ${output_dir}/ombrel_version.h @ONLY)
  file(CONFIGURE OUTPUT ${output_dir}/version.txt CONTENT "${full}\n")
  set(OMBREL_VERSION ${full} PARENT_SCOPE)
  set(OMBREL_VERSION_MAJOR ${major} PARENT_SCOPE)
  set(OMBREL_VERSION_MINOR ${minor} PARENT_SCOPE)
  set(OMBREL_VERSION_PATCH ${patch} PARENT_SCOPE)
  set(OMBREL_SOURCE_DATE_EPOCH "${epoch}" PARENT_SCOPE)
endfunction()
