# Run by CPack on the staged files before it packs them (CPACK_PRE_BUILD_SCRIPTS): every file and
# folder gets the time SOURCE_DATE_EPOCH and the mode 0644, or 0755 for programs and folders, so
# that the package does not depend on the build's clock or on the umask of whoever built it.
# Without SOURCE_DATE_EPOCH the times stay as they are.
if(NOT DEFINED CPACK_TEMPORARY_INSTALL_DIRECTORY OR NOT IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
execute_process(COMMAND find "${root}" -type d -exec chmod 0755 {} +
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find "${root}" -type f -perm /0111 -exec chmod 0755 {} +
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find "${root}" -type f ! -perm /0111 -exec chmod 0644 {} +
                COMMAND_ERROR_IS_FATAL ANY)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find "${root}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
