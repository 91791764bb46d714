/*
 * Defines the destructors of the narrow and wide translator interfaces.
 */
#include "qel/Codeset_Translator.h"

QEL_Char_Codeset_Translator::~QEL_Char_Codeset_Translator() = default;

QEL_WChar_Codeset_Translator::~QEL_WChar_Codeset_Translator() = default;
