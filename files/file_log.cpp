/*
 * Defines the category the file code logs to; by default only warnings and worse get through.
 */
#include "file_log.h"

Q_LOGGING_CATEGORY(lcFiles, "kvastro.files", QtWarningMsg)
