#ifndef QEL_SVC_CONF_LEXER_H
#define QEL_SVC_CONF_LEXER_H

// The scanner of the configuration language: turns a configuration file or
// a directive string into the parser's tokens, a few kilobytes at a time.
// Word and string texts are copied into the parse record's obstack, which
// the parser releases after each directive.

#include <cstddef>

#include "qel/Svc_Conf_Tokens.h"

class QEL_Location_Node;
class QEL_Parse_Node;
class QEL_Service_Type_Factory;
struct QEL_Svc_Conf_Param;

// The tokens of the language besides the three kinds of service (MODULE_T,
// STREAM_T, SVC_OBJ_T) and the separators, which are their own character
// codes (':', '*', '(', ')', '{', '}'). A token of 0 or less ends the
// input.
enum QEL_Svc_Conf_Keyword : int {
  DYNAMIC = 258,
  STATIC = 259,
  SUSPEND = 260,
  RESUME = 261,
  REMOVE = 262,
  STREAM = 263,
  ACTIVE = 267,
  INACTIVE = 268,
  PATHNAME = 269,
  IDENT = 270,
  STRING = 271
};

// The value of a token or of a grammar symbol. Words and strings carry
// their text (in the parse record's obstack).
union YYSTYPE {
  char *ident_;
  QEL_Parse_Node *parse_node_;
  QEL_Service_Type_Factory *svc_record_;
  QEL_Location_Node *location_node_;
  int type_;
};

// What the scanner keeps between two tokens of one parse.
struct qel_yy_buffer_state {
  // Input not consumed yet starts at token_start and ends at filled (at
  // most 4096); one more byte tells whether a full buffer's token ends.
  char text[4096 + 1] = {};
  size_t token_start = 0;
  size_t filled = 0;
  // Bytes of a directive string copied into text so far.
  size_t source_offset = 0;
  // The next scan needs more input first.
  bool must_read = true;
  // The input is exhausted.
  bool at_end = false;
  // -1 between tokens, 0 in a comment, STRING in a quoted string.
  int scan_state = -1;
  // The quote that opened the string being read.
  char quote = '\0';
  // The line feed at token_start ended the last word and was counted then.
  bool newline_counted = false;
  // An error ended the input: every later call gives the end.
  bool failed = false;
};

class QEL_Svc_Conf_Lexer {
public:
  // The next token, its text (if any) in value->ident_; -1 at the end of
  // the input or after an error (counted in the record). Makes the
  // record's scanner state on the first call (ENOMEM and -1 when it
  // cannot).
  static int yylex(YYSTYPE *value, QEL_Svc_Conf_Param *param);

  // The word of a keyword token, null for any other token.
  static const char *keyword_text(int token);

  // Most input one read brings in, and so the longest token.
  static constexpr size_t MAX_TOKEN_LENGTH =
      sizeof(qel_yy_buffer_state::text) - 1;

private:
  // Copies up to `max` bytes of input to `to`: the count, 0 at the end
  // (or after a read error, which is counted and ends the input).
  static size_t input(QEL_Svc_Conf_Param *param, char *to, size_t max);
  // The next token among the bytes held, or -1 when more input is needed
  // or there is none.
  static int scan(YYSTYPE *value, QEL_Svc_Conf_Param *param);
};

// The parser's token source: QEL_Svc_Conf_Lexer::yylex under the
// process-wide static-object lock (-1 when that cannot be had).
int qel_yylex(YYSTYPE *value, QEL_Svc_Conf_Param *param);

// Deletes a scanner state; null is accepted.
void qel_yy_delete_buffer(qel_yy_buffer_state *buffer);

// Logs "[error <errcount>] on line <lineno>: <message>" as an error.
void qel_yyerror(int errcount, int lineno, const char *message);
// The same with -1 for both numbers.
void qel_yyerror(const char *message);

#endif
