# What a target may include of src/, and nothing more: each room's headers are reached through a
# directory of links in the build tree, so that an include the rules of CONTRIBUTING.md forbid
# fails to compile ("No such file") instead of passing unseen. The links stand under a directory
# named src, the name clang-tidy's header filter looks for.
#
# room_includes(<target> <INTERFACE|PUBLIC|PRIVATE> <room> [<header>...]) lets <target> (and,
# by <scope>, its dependants) include "<room>/<header>" for each header named, or every header of
# the room when none is.
function(room_includes target scope room)
  set(dir ${PROJECT_BINARY_DIR}/rooms/${target}/${scope}/src)
  if(ARGN)
    file(MAKE_DIRECTORY ${dir}/${room})
    foreach(header IN LISTS ARGN)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${room}/${header} ${dir}/${room}/${header}
        SYMBOLIC)
    endforeach()
  else()
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${room} ${dir}/${room} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${dir})
endfunction()
