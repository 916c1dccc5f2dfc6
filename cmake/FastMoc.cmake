# Targets Qt makes for resources, QML caches and plugin initialisers, and our generated carriers,
# declare no QObject: without automoc they skip a moc pass and an empty compile each (about thirty).
function(nimbrel_no_moc_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(target MATCHES "_resources_[0-9]+$|_qmlcache$|plugin_init$|^nimbrel_pch$|^nimbrel_test_code$")
      set_property(TARGET ${target} PROPERTY AUTOMOC OFF)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    nimbrel_no_moc_in(${subdir})
  endforeach()
endfunction()
nimbrel_no_moc_in(${CMAKE_SOURCE_DIR})

# moc reads every header on a target's include path to learn macros, Qt's own included: most of
# what automoc costs a build. Targets whose classes use no QML registration macros get a moc that
# sees only the project's folders (its output is the same for them); the QML-facing libraries keep
# the full path, where Qt's macros and metatype declarations change what moc writes.
option(NIMBREL_FAST_MOC "run moc with only the project's include folders where its output allows" ON)
if(NOT NIMBREL_FAST_MOC)
  return()
endif()
get_target_property(NIMBREL_MOC Qt6::moc IMPORTED_LOCATION)
if(NOT NIMBREL_MOC)
  return()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/moc-project-includes.in ${CMAKE_BINARY_DIR}/generated/moc-project-includes
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(nimbrel_full_moc_targets nimbrel_ui nimbrel_uiplugin nimbrel_app nimbrel)

function(nimbrel_fast_moc_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(qml_uri ${target} QT_QML_MODULE_URI)
    if(automoc AND NOT qml_uri AND NOT target IN_LIST nimbrel_full_moc_targets)
      set_property(TARGET ${target} PROPERTY AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/generated/moc-project-includes)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    nimbrel_fast_moc_in(${subdir})
  endforeach()
endfunction()
nimbrel_fast_moc_in(${CMAKE_SOURCE_DIR})
