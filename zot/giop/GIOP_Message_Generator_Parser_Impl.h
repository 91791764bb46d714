#ifndef ZOT_GIOP_MESSAGE_GENERATOR_PARSER_IMPL_H
#define ZOT_GIOP_MESSAGE_GENERATOR_PARSER_IMPL_H

// One header writer and reader per GIOP version, held by value.

#include "zot/giop/GIOP_Message_Generator_Parser_10.h"
#include "zot/giop/GIOP_Message_Generator_Parser_12.h"

class ZOT_GIOP_Message_Generator_Parser_Impl {
public:
  ZOT_GIOP_Message_Generator_Parser_10 giop_10;
  ZOT_GIOP_Message_Generator_Parser_11 giop_11;
  ZOT_GIOP_Message_Generator_Parser_12 giop_12;
};

#endif // ZOT_GIOP_MESSAGE_GENERATOR_PARSER_IMPL_H
