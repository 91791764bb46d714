/*
 * Stores a reference to the caller's count, which must outlive the converter.
 */
#include "qel/Argv_Type_Converter.h"

QEL_Argv_Type_Converter::QEL_Argv_Type_Converter(int &argc, char **argv)
    : saved_argc_(argc), char_argv_(argv) {}

QEL_Argv_Type_Converter::~QEL_Argv_Type_Converter() = default;
