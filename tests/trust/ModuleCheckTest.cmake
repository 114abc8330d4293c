# The module check tests: a small module named *.dll that they load, and the
# child-process helper shared with the tool tests.
add_library(modcheck_loaded MODULE LoadedModule.cpp)
target_link_libraries(modcheck_loaded PRIVATE qor_flags)
set_target_properties(modcheck_loaded PROPERTIES PREFIX "" SUFFIX ".dll"
  OUTPUT_NAME modcheck-loaded LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/trust)

qor_add_test(module_check_tests ModuleCheckTest.cpp ${PROJECT_SOURCE_DIR}/tests/tools/ChildProcess.cpp)
add_dependencies(module_check_tests modcheck_loaded)
target_compile_definitions(module_check_tests PRIVATE
  QOR_LOADED_MODULE_PATH="$<TARGET_FILE:modcheck_loaded>"
  QOR_PINNED_DIR="${CMAKE_CURRENT_SOURCE_DIR}/pinned")
set_source_files_properties(ModuleCheckTest.cpp PROPERTIES
  COMPILE_DEFINITIONS QORCLIENT_EXPECTED_SIGNER="${QORCLIENT_EXPECTED_SIGNER}")
