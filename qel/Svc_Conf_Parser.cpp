#include "qel/Svc_Conf_Parser.h"

#include <cstring>
#include <new>
#include <string>

#include "qel/Log_Macros.h"
#include "qel/Parse_Node.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Svc_Conf_Lexer.h"
#include "qel/Svc_Conf_Param.h"

// An LALR(1) automaton for the grammar below, written out by hand: each
// state is an item set (the comments give the items that matter). A state
// with a single reduction reduces without reading a token when it has
// nothing to shift, and otherwise on any token it cannot shift, so a fault
// is found in the first state that cannot reduce; these are the default
// reductions of a table-driven parser, and they decide when a directive is
// applied and where a syntax error is reported.
//
//    1 entries: entries entry
//    2        | entries error
//    3        | (empty)
//  4-9 entry: dynamic_entry | static_entry | suspend_entry | resume_entry
//           | remove_entry | stream_entry
//   10 dynamic_entry: DYNAMIC service_location parameters
//   11 static_entry: STATIC IDENT parameters
//   12 suspend_entry: SUSPEND IDENT
//   13 resume_entry: RESUME IDENT
//   14 remove_entry: REMOVE IDENT
//   15 stream_entry: STREAM stream_head stream_body
//   16             | STREAM IDENT <mark A> stream_body
//   17-18 stream_head: dynamic_entry | static_entry
//   19 stream_body: '{' <mark B> module_list '}'
//   20            | (empty)
//   21 module_list: module_list module_entry
//   22            | (empty)
//   23-27 module_entry: dynamic_entry | static_entry | suspend_entry
//                     | resume_entry | remove_entry
//   28 service_location: IDENT service_type initializer status
//   29-31 status: ACTIVE | INACTIVE | (empty)
//   32 initializer: path ':' IDENT
//   33            | path ':' IDENT '(' ')'
//   34            | ':' IDENT '(' ')'
//   35-37 service_type: MODULE_T '*' | SVC_OBJ_T '*' | STREAM_T '*'
//   38-39 parameters: STRING | (empty)
//   40-42 path: PATHNAME | IDENT | STRING
//
// Mark A makes the static node that names an existing stream; mark B
// hands the stream's node to the module directives of its body, which act
// on that stream while the body is read.

namespace {

enum State : unsigned char {
  S_START,            // entries: .   (reduce 3)
  S_ENTRIES,          // $accept: entries . $end; entries: entries . entry
  S_ERROR,            // entries: entries error .
  S_ENTRY,            // entries: entries entry .
  S_TOP_ENTRY,        // entry: xxx_entry .
  S_DYNAMIC,          // dynamic_entry: DYNAMIC . service_location parameters
  S_SVC_NAME,         // service_location: IDENT . service_type ...
  S_MODULE_T,         // service_type: Module . '*'
  S_SVC_OBJ_T,        // service_type: Service_Object . '*'
  S_STREAM_T,         // service_type: STREAM . '*'
  S_MODULE_STAR,      // service_type: Module '*' .
  S_SVC_OBJ_STAR,     // service_type: Service_Object '*' .
  S_STREAM_STAR,      // service_type: STREAM '*' .
  S_SVC_TYPE,         // service_location: IDENT service_type . initializer ...
  S_PATH_WORD,        // path: PATHNAME . | IDENT . | STRING .
  S_STATIC_COLON,     // initializer: ':' . IDENT '(' ')'
  S_STATIC_FUNC,      // initializer: ':' IDENT . '(' ')'
  S_STATIC_LPAREN,    // initializer: ':' IDENT '(' . ')'
  S_STATIC_RPAREN,    // initializer: ':' IDENT '(' ')' .
  S_PATH,             // initializer: path . ':' IDENT ...
  S_PATH_COLON,       // initializer: path ':' . IDENT ...
  S_SYMBOL,           // initializer: path ':' IDENT . ['(' ')']
  S_SYMBOL_LPAREN,    // initializer: path ':' IDENT '(' . ')'
  S_SYMBOL_RPAREN,    // initializer: path ':' IDENT '(' ')' .
  S_INITIALIZER,      // service_location: ... initializer . status
  S_STATUS_WORD,      // status: ACTIVE . | INACTIVE .
  S_STATUS,           // service_location: ... initializer status .
  S_LOCATION,         // dynamic_entry: DYNAMIC service_location . parameters
  S_PARAM_STRING,     // parameters: STRING .
  S_DYNAMIC_DONE,     // dynamic_entry: DYNAMIC service_location parameters .
  S_STATIC,           // static_entry: STATIC . IDENT parameters
  S_STATIC_NAME,      // static_entry: STATIC IDENT . parameters
  S_STATIC_DONE,      // static_entry: STATIC IDENT parameters .
  S_NAMED,            // suspend_entry: SUSPEND . IDENT (and resume, remove)
  S_NAMED_DONE,       // suspend_entry: SUSPEND IDENT . (and resume, remove)
  S_STREAM,           // stream_entry: STREAM . stream_head ... | STREAM . IDENT
  S_STREAM_NAME,      // stream_entry: STREAM IDENT . <mark A> stream_body
  S_STREAM_MARK,      // stream_entry: STREAM IDENT <mark A> . stream_body
  S_STREAM_HEAD,      // stream_entry: STREAM stream_head . stream_body
  S_HEAD_ENTRY,       // stream_head: dynamic_entry . | static_entry .
  S_STREAM_DONE,      // stream_entry: STREAM ... stream_body .
  S_LBRACE,           // stream_body: '{' . <mark B> module_list '}'
  S_BODY_MARK,        // stream_body: '{' <mark B> . module_list '}'
  S_MODULES,          // stream_body: '{' <mark B> module_list . '}'
  S_MODULE_ENTRY,     // module_list: module_list module_entry .
  S_MODULE_DIRECTIVE, // module_entry: xxx_entry .
  S_RBRACE,           // stream_body: '{' <mark B> module_list '}' .
};

enum Symbol : unsigned char {
  NT_ENTRIES,
  NT_ENTRY,
  NT_DYNAMIC_ENTRY,
  NT_STATIC_ENTRY,
  NT_SUSPEND_ENTRY,
  NT_RESUME_ENTRY,
  NT_REMOVE_ENTRY,
  NT_STREAM_ENTRY,
  NT_STREAM_HEAD,
  NT_MARK_A,
  NT_STREAM_BODY,
  NT_MARK_B,
  NT_MODULE_LIST,
  NT_MODULE_ENTRY,
  NT_SERVICE_LOCATION,
  NT_STATUS,
  NT_INITIALIZER,
  NT_SERVICE_TYPE,
  NT_PARAMETERS,
  NT_PATH
};

enum Rule : unsigned char {
  R_NONE,
  R_APPLY,           //  1
  R_RECOVER,         //  2
  R_NO_ENTRIES,      //  3
  R_ENTRY,           //  4 to 9
  R_DYNAMIC,         // 10
  R_STATIC,          // 11
  R_SUSPEND,         // 12
  R_RESUME,          // 13
  R_REMOVE,          // 14
  R_STREAM,          // 15
  R_STREAM_NAMED,    // 16
  R_MARK_A,          //    mark A of 16
  R_HEAD,            // 17, 18
  R_BODY,            // 19
  R_MARK_B,          //    mark B of 19
  R_NO_BODY,         // 20
  R_MODULES,         // 21
  R_NO_MODULES,      // 22
  R_MODULE_DYNAMIC,  // 23
  R_MODULE_STATIC,   // 24
  R_MODULE_SUSPEND,  // 25
  R_MODULE_RESUME,   // 26
  R_MODULE_REMOVE,   // 27
  R_LOCATION,        // 28
  R_ACTIVE,          // 29
  R_INACTIVE,        // 30
  R_NO_STATUS,       // 31
  R_OBJECT,          // 32
  R_FUNCTION,        // 33
  R_STATIC_FUNCTION, // 34
  R_MODULE_TYPE,     // 35
  R_SVC_OBJ_TYPE,    // 36
  R_STREAM_TYPE,     // 37
  R_PARAMETERS,      // 38
  R_NO_PARAMETERS,   // 39
  R_PATH             // 40 to 42
};

// The symbol a rule makes and the number of symbols it takes.
struct Shape {
  Symbol lhs;
  int length;
};

Shape shape(Rule rule) {
  switch (rule) {
  case R_APPLY:
  case R_RECOVER:
    return {NT_ENTRIES, 2};
  case R_NO_ENTRIES:
    return {NT_ENTRIES, 0};
  case R_ENTRY:
    return {NT_ENTRY, 1};
  case R_DYNAMIC:
    return {NT_DYNAMIC_ENTRY, 3};
  case R_STATIC:
    return {NT_STATIC_ENTRY, 3};
  case R_SUSPEND:
    return {NT_SUSPEND_ENTRY, 2};
  case R_RESUME:
    return {NT_RESUME_ENTRY, 2};
  case R_REMOVE:
    return {NT_REMOVE_ENTRY, 2};
  case R_STREAM:
    return {NT_STREAM_ENTRY, 3};
  case R_STREAM_NAMED:
    return {NT_STREAM_ENTRY, 4};
  case R_MARK_A:
    return {NT_MARK_A, 0};
  case R_HEAD:
    return {NT_STREAM_HEAD, 1};
  case R_BODY:
    return {NT_STREAM_BODY, 4};
  case R_MARK_B:
    return {NT_MARK_B, 0};
  case R_NO_BODY:
    return {NT_STREAM_BODY, 0};
  case R_MODULES:
    return {NT_MODULE_LIST, 2};
  case R_NO_MODULES:
    return {NT_MODULE_LIST, 0};
  case R_MODULE_DYNAMIC:
  case R_MODULE_STATIC:
  case R_MODULE_SUSPEND:
  case R_MODULE_RESUME:
  case R_MODULE_REMOVE:
    return {NT_MODULE_ENTRY, 1};
  case R_LOCATION:
    return {NT_SERVICE_LOCATION, 4};
  case R_ACTIVE:
  case R_INACTIVE:
    return {NT_STATUS, 1};
  case R_NO_STATUS:
    return {NT_STATUS, 0};
  case R_OBJECT:
    return {NT_INITIALIZER, 3};
  case R_FUNCTION:
    return {NT_INITIALIZER, 5};
  case R_STATIC_FUNCTION:
    return {NT_INITIALIZER, 4};
  case R_MODULE_TYPE:
  case R_SVC_OBJ_TYPE:
  case R_STREAM_TYPE:
    return {NT_SERVICE_TYPE, 2};
  case R_PARAMETERS:
    return {NT_PARAMETERS, 1};
  case R_NO_PARAMETERS:
    return {NT_PARAMETERS, 0};
  case R_PATH:
    return {NT_PATH, 1};
  default:
    return {NT_ENTRIES, 0};
  }
}

// What a stack entry's value is, and whether it owns it.
enum Kind : unsigned char {
  K_NONE,     // keywords, separators, numbers
  K_TEXT,     // a text in the obstack
  K_NODE,     // an owned chain of parse nodes
  K_NODE_REF, // the stream node of mark B, owned lower on the stack
  K_FACTORY,  // an owned service type factory
  K_LOCATION  // an owned location node
};

struct Slot {
  State state;
  // The grammar symbol a reduction left here (unused for tokens).
  Symbol symbol;
  Kind kind;
  YYSTYPE value;
};

constexpr int END = 0;
constexpr int EMPTY = -2;

// Depth at which the stack counts as exhausted; no input comes near it,
// as both lists of the grammar are left-recursive.
constexpr int STACK_SIZE = 200;

enum Action_Kind { SHIFT, REDUCE, ACCEPT, FAIL };
struct Action {
  Action_Kind kind;
  int target; // the state to shift to, or the rule to reduce by
};

Action shift(State s) {
  return {SHIFT, s};
}
Action reduce(Rule r) {
  return {REDUCE, r};
}
constexpr Action fail{FAIL, 0};

// The reduction of a state that needs no lookahead (R_NONE for the others):
// `top` is the stack's top entry, `below` the one under it.
Rule consistent_rule(const Slot &top, const Slot &below) {
  switch (top.state) {
  case S_START:
    return R_NO_ENTRIES;
  case S_ERROR:
    return R_RECOVER;
  case S_ENTRY:
    return R_APPLY;
  case S_TOP_ENTRY:
    return R_ENTRY;
  case S_MODULE_STAR:
    return R_MODULE_TYPE;
  case S_SVC_OBJ_STAR:
    return R_SVC_OBJ_TYPE;
  case S_STREAM_STAR:
    return R_STREAM_TYPE;
  case S_PATH_WORD:
    return R_PATH;
  case S_STATIC_RPAREN:
    return R_STATIC_FUNCTION;
  case S_SYMBOL_RPAREN:
    return R_FUNCTION;
  case S_STATUS_WORD:
    return top.value.type_ == ACTIVE ? R_ACTIVE : R_INACTIVE;
  case S_STATUS:
    return R_LOCATION;
  case S_PARAM_STRING:
    return R_PARAMETERS;
  case S_DYNAMIC_DONE:
    return R_DYNAMIC;
  case S_STATIC_DONE:
    return R_STATIC;
  case S_NAMED_DONE:
    return below.value.type_ == SUSPEND  ? R_SUSPEND
           : below.value.type_ == RESUME ? R_RESUME
                                         : R_REMOVE;
  case S_HEAD_ENTRY:
    return R_HEAD;
  case S_STREAM_NAME:
    return R_MARK_A;
  case S_STREAM_DONE:
    return below.state == S_STREAM_MARK ? R_STREAM_NAMED : R_STREAM;
  case S_LBRACE:
    return R_MARK_B;
  case S_BODY_MARK:
    return R_NO_MODULES;
  case S_MODULE_ENTRY:
    return R_MODULES;
  case S_MODULE_DIRECTIVE:
    switch (top.symbol) {
    case NT_DYNAMIC_ENTRY:
      return R_MODULE_DYNAMIC;
    case NT_STATIC_ENTRY:
      return R_MODULE_STATIC;
    case NT_SUSPEND_ENTRY:
      return R_MODULE_SUSPEND;
    case NT_RESUME_ENTRY:
      return R_MODULE_RESUME;
    default:
      return R_MODULE_REMOVE;
    }
  case S_RBRACE:
    return R_BODY;
  default:
    return R_NONE;
  }
}

// A keyword that starts a directive, in a state that accepts one.
Action directive_start(int token, bool streams) {
  switch (token) {
  case DYNAMIC:
    return shift(S_DYNAMIC);
  case STATIC:
    return shift(S_STATIC);
  case SUSPEND:
  case RESUME:
  case REMOVE:
    return shift(S_NAMED);
  case STREAM:
    return streams ? shift(S_STREAM) : fail;
  default:
    return fail;
  }
}

// What a state that reads a lookahead does with it.
Action action(State s, int token) {
  switch (s) {
  case S_ENTRIES:
    if (token == END)
      return {ACCEPT, 0};
    return directive_start(token, true);
  case S_DYNAMIC:
    return token == IDENT ? shift(S_SVC_NAME) : fail;
  case S_SVC_NAME:
    return token == MODULE_T    ? shift(S_MODULE_T)
           : token == SVC_OBJ_T ? shift(S_SVC_OBJ_T)
           : token == STREAM_T  ? shift(S_STREAM_T)
                                : fail;
  case S_MODULE_T:
    return token == '*' ? shift(S_MODULE_STAR) : fail;
  case S_SVC_OBJ_T:
    return token == '*' ? shift(S_SVC_OBJ_STAR) : fail;
  case S_STREAM_T:
    return token == '*' ? shift(S_STREAM_STAR) : fail;
  case S_SVC_TYPE:
    if (token == PATHNAME || token == IDENT || token == STRING)
      return shift(S_PATH_WORD);
    return token == ':' ? shift(S_STATIC_COLON) : fail;
  case S_STATIC_COLON:
    return token == IDENT ? shift(S_STATIC_FUNC) : fail;
  case S_STATIC_FUNC:
    return token == '(' ? shift(S_STATIC_LPAREN) : fail;
  case S_STATIC_LPAREN:
    return token == ')' ? shift(S_STATIC_RPAREN) : fail;
  case S_PATH:
    return token == ':' ? shift(S_PATH_COLON) : fail;
  case S_PATH_COLON:
    return token == IDENT ? shift(S_SYMBOL) : fail;
  case S_SYMBOL:
    return token == '(' ? shift(S_SYMBOL_LPAREN) : reduce(R_OBJECT);
  case S_SYMBOL_LPAREN:
    return token == ')' ? shift(S_SYMBOL_RPAREN) : fail;
  case S_INITIALIZER:
    return token == ACTIVE || token == INACTIVE ? shift(S_STATUS_WORD)
                                                : reduce(R_NO_STATUS);
  case S_LOCATION:
  case S_STATIC_NAME:
    return token == STRING ? shift(S_PARAM_STRING) : reduce(R_NO_PARAMETERS);
  case S_STATIC:
    return token == IDENT ? shift(S_STATIC_NAME) : fail;
  case S_NAMED:
    return token == IDENT ? shift(S_NAMED_DONE) : fail;
  case S_STREAM:
    if (token == IDENT)
      return shift(S_STREAM_NAME);
    return directive_start(token == DYNAMIC || token == STATIC ? token : 0,
                           false);
  case S_STREAM_MARK:
  case S_STREAM_HEAD:
    return token == '{' ? shift(S_LBRACE) : reduce(R_NO_BODY);
  case S_MODULES:
    return token == '}' ? shift(S_RBRACE) : directive_start(token, false);
  default:
    return fail;
  }
}

State goto_state(State s, Symbol lhs) {
  switch (s) {
  case S_START:
    return S_ENTRIES;
  case S_ENTRIES:
    return lhs == NT_ENTRY ? S_ENTRY : S_TOP_ENTRY;
  case S_DYNAMIC:
    return S_LOCATION;
  case S_SVC_NAME:
    return S_SVC_TYPE;
  case S_SVC_TYPE:
    return lhs == NT_PATH ? S_PATH : S_INITIALIZER;
  case S_INITIALIZER:
    return S_STATUS;
  case S_LOCATION:
    return S_DYNAMIC_DONE;
  case S_STATIC_NAME:
    return S_STATIC_DONE;
  case S_STREAM:
    return lhs == NT_STREAM_HEAD ? S_STREAM_HEAD : S_HEAD_ENTRY;
  case S_STREAM_NAME:
    return S_STREAM_MARK;
  case S_STREAM_MARK:
  case S_STREAM_HEAD:
    return S_STREAM_DONE;
  case S_LBRACE:
    return S_BODY_MARK;
  case S_BODY_MARK:
    return S_MODULES;
  case S_MODULES:
    return lhs == NT_MODULE_ENTRY ? S_MODULE_ENTRY : S_MODULE_DIRECTIVE;
  default:
    // Not reached: every reduction returns to a state listed above.
    return S_ENTRIES;
  }
}

const char *name_of(const QEL_Parse_Node *node) {
  return node != nullptr ? node->name() : "(nil)";
}

QEL_Stream_Type *stream_type_of(const QEL_Service_Type *record) {
  return record != nullptr ? dynamic_cast<QEL_Stream_Type *>(record->type())
                           : nullptr;
}

// A directive string as one line of a message: control characters become
// blanks, and a long one is cut.
std::string one_line(const char *text) {
  constexpr size_t SHOWN = 80;
  std::string line(text, ::strnlen(text, SHOWN + 1));
  for (char &c : line)
    if (static_cast<unsigned char>(c) < 0x20)
      c = ' ';
  if (line.size() > SHOWN)
    line.replace(SHOWN - 3, std::string::npos, "...");
  return line;
}

class Parser {
public:
  explicit Parser(QEL_Svc_Conf_Param &param) : param_(param) {}
  ~Parser() {
    while (top_ >= 0)
      pop();
  }
  Parser(const Parser &) = delete;
  Parser &operator=(const Parser &) = delete;

  int run();

private:
  // The entry `depth` places below the top (0 is the top).
  Slot &at(int depth) { return stack_[top_ - depth]; }
  // Pushes a state; false once the stack is exhausted.
  bool push(State s, Symbol symbol, Kind kind, YYSTYPE value);
  // Pops the top entry, freeing what it owns.
  void pop();
  // Drops what was read of the directive in which an error occurred and
  // shifts the error symbol: false when there is no directive to go back
  // to, or no room.
  bool recover();
  // Reduces by `rule`; false once the stack is exhausted.
  bool reduce_by(Rule rule);
  // The value and kind a rule leaves, from the `n` symbols on top, which
  // it takes over.
  Kind act(Rule rule, int n, YYSTYPE &result);
  // Counts and reports a failure of this parse.
  void error(const char *message);
  // Reports a syntax error at the lookahead `token`, naming it and the
  // input.
  void syntax_error(int token);
  // Keeps the text of a word or string read as the lookahead: the obstack
  // that holds it may be released before the lookahead is reported.
  void remember(int token, const YYSTYPE &value);
  // The lookahead as a message shows it.
  std::string describe(int token) const;
  // Counts an allocation that failed: that directive cannot be applied.
  template <class T> T *made(T *object);

  void apply_directive(QEL_Parse_Node *node);
  void module_directive(Rule rule, QEL_Parse_Node *node);

  QEL_Svc_Conf_Param &param_;
  std::string lookahead_text_;
  Slot stack_[STACK_SIZE];
  int top_ = -1;
};

template <class T> T *Parser::made(T *object) {
  if (object == nullptr)
    error("out of memory");
  return object;
}

void Parser::error(const char *message) {
  ++param_.yyerrno;
  qel_yyerror(param_.yyerrno, param_.line_number, message);
}

void Parser::remember(int token, const YYSTYPE &value) {
  const bool text = token == PATHNAME || token == IDENT || token == STRING;
  try {
    lookahead_text_.assign(text && value.ident_ != nullptr ? value.ident_ : "");
  } catch (const std::bad_alloc &) {
    lookahead_text_.clear();
  }
}

std::string Parser::describe(int token) const {
  if (token == END)
    return "end of input";
  if (token == STRING)
    return '"' + lookahead_text_ + '"';
  if (token == PATHNAME || token == IDENT)
    return '\'' + lookahead_text_ + '\'';
  if (const char *word = QEL_Svc_Conf_Lexer::keyword_text(token))
    return std::string("'") + word + '\'';
  return std::string("'") + static_cast<char>(token) + '\'';
}

void Parser::syntax_error(int token) {
  try {
    std::string message = "syntax error at " + describe(token) + " in ";
    if (param_.source_kind == QEL_Svc_Conf_Param::SVC_CONF_DIRECTIVE)
      message += "directive \"" + one_line(param_.source.directive) + '"';
    else
      message += param_.file_name != nullptr ? param_.file_name
                                             : "a configuration file";
    error(message.c_str());
  } catch (const std::bad_alloc &) {
    error("syntax error");
  }
}

bool Parser::push(State s, Symbol symbol, Kind kind, YYSTYPE value) {
  if (top_ + 1 >= STACK_SIZE - 1) {
    error("memory exhausted");
    return false;
  }
  stack_[++top_] = Slot{s, symbol, kind, value};
  return true;
}

void Parser::pop() {
  Slot &slot = stack_[top_--];
  switch (slot.kind) {
  case K_NODE:
    delete slot.value.parse_node_;
    break;
  case K_FACTORY:
    delete slot.value.svc_record_;
    break;
  case K_LOCATION:
    delete slot.value.location_node_;
    break;
  default:
    break;
  }
}

int Parser::run() {
  if (!push(S_START, NT_ENTRIES, K_NONE, YYSTYPE{}))
    return 2;
  // Tokens still to be accepted before errors are reported again; an
  // error recovery is in progress while it is not 0.
  int recovering = 0;
  int token = EMPTY;
  YYSTYPE token_value{};

  for (;;) {
    Action next = reduce(consistent_rule(at(0), at(top_ > 0 ? 1 : 0)));
    if (next.target == R_NONE) {
      if (token == EMPTY) {
        const int errors_before = param_.yyerrno;
        token = qel_yylex(&token_value, &param_);
        if (token <= 0)
          token = END;
        remember(token, token_value);
        // A scanning error ends the input; the directive it cut short
        // (its parameters lost, say) is dropped, never applied.
        if (param_.yyerrno != errors_before) {
          if (!recover())
            return 1;
          recovering = 3;
          continue;
        }
      }
      next = action(at(0).state, token);
    }

    switch (next.kind) {
    case ACCEPT:
      return 0;
    case SHIFT: {
      const bool text = token == PATHNAME || token == IDENT || token == STRING;
      YYSTYPE value = token_value;
      if (!text)
        value.type_ = token;
      if (!push(State(next.target), NT_ENTRIES, text ? K_TEXT : K_NONE, value))
        return 2;
      token = EMPTY;
      if (recovering > 0)
        --recovering;
      break;
    }
    case REDUCE:
      if (!reduce_by(Rule(next.target)))
        return 2;
      break;
    case FAIL:
      if (recovering == 0) {
        syntax_error(token);
      } else if (token == END) {
        return 1;
      } else if (directive_start(token, true).kind == FAIL) {
        // Skipped; a token that begins a directive is kept, and the
        // directive it begins is read.
        token = EMPTY;
      }
      if (!recover())
        return top_ >= 0 && at(0).state == S_ENTRIES ? 2 : 1;
      recovering = 3;
      break;
    }
  }
}

bool Parser::recover() {
  while (at(0).state != S_ENTRIES) {
    if (top_ == 0)
      return false;
    pop();
  }
  return push(S_ERROR, NT_ENTRIES, K_NONE, YYSTYPE{});
}

bool Parser::reduce_by(Rule rule) {
  const Shape s = shape(rule);
  YYSTYPE result{};
  const Kind kind = act(rule, s.length, result);
  // The action took the symbols' values over.
  top_ -= s.length;
  return push(goto_state(at(0).state, s.lhs), s.lhs, kind, result);
}

Kind Parser::act(Rule rule, int n, YYSTYPE &r) {
  // arg(1) ... arg(n) are the rule's symbols, arg(0) and arg(-1) those
  // below them.
  auto arg = [this, n](int i) -> YYSTYPE & { return at(n - i).value; };

  switch (rule) {
  case R_APPLY:
    apply_directive(arg(2).parse_node_);
    param_.obstack.release();
    return K_NONE;
  case R_RECOVER:
    param_.obstack.release();
    return K_NONE;
  case R_NO_ENTRIES:
  case R_NO_BODY:
  case R_NO_MODULES:
    r.parse_node_ = nullptr;
    return K_NODE;

  case R_ENTRY:
  case R_HEAD:
  case R_MODULE_DYNAMIC:
    r = arg(1);
    return K_NODE;

  case R_DYNAMIC: {
    QEL_Service_Type_Factory *factory = arg(2).svc_record_;
    r.parse_node_ =
        factory != nullptr
            ? made(new (std::nothrow) QEL_Dynamic_Node(factory, arg(3).ident_))
            : nullptr;
    if (r.parse_node_ == nullptr)
      delete factory;
    return K_NODE;
  }
  case R_STATIC:
    r.parse_node_ =
        made(new (std::nothrow) QEL_Static_Node(arg(2).ident_, arg(3).ident_));
    return K_NODE;
  case R_SUSPEND:
    r.parse_node_ = made(new (std::nothrow) QEL_Suspend_Node(arg(2).ident_));
    return K_NODE;
  case R_RESUME:
    r.parse_node_ = made(new (std::nothrow) QEL_Resume_Node(arg(2).ident_));
    return K_NODE;
  case R_REMOVE:
    r.parse_node_ = made(new (std::nothrow) QEL_Remove_Node(arg(2).ident_));
    return K_NODE;

  case R_STREAM:
  case R_STREAM_NAMED: {
    QEL_Static_Node *stream = static_cast<QEL_Static_Node *>(
        arg(rule == R_STREAM ? 2 : 3).parse_node_);
    QEL_Parse_Node *modules = arg(n).parse_node_;
    if (rule == R_STREAM)
      r.parse_node_ = new (std::nothrow) QEL_Stream_Node(stream, modules);
    else
      r.parse_node_ = new (std::nothrow) QEL_Dummy_Node(stream, modules);
    if (made(r.parse_node_) == nullptr) {
      delete stream;
      delete modules;
    }
    return K_NODE;
  }
  case R_MARK_A:
    r.parse_node_ = made(new (std::nothrow) QEL_Static_Node(arg(0).ident_));
    return K_NODE;
  case R_MARK_B:
    r = arg(-1);
    return K_NODE_REF;
  case R_BODY:
    r = arg(3);
    return K_NODE;

  case R_MODULES: {
    QEL_Parse_Node *list = arg(1).parse_node_;
    QEL_Parse_Node *module = arg(2).parse_node_;
    // Newest first: the stream's application restores the order of
    // writing.
    if (module != nullptr) {
      module->link(list);
      list = module;
    }
    r.parse_node_ = list;
    return K_NODE;
  }
  case R_MODULE_STATIC:
  case R_MODULE_SUSPEND:
  case R_MODULE_RESUME:
  case R_MODULE_REMOVE:
    module_directive(rule, arg(1).parse_node_);
    r = arg(1);
    return K_NODE;

  case R_LOCATION: {
    QEL_Location_Node *location = arg(3).location_node_;
    r.svc_record_ =
        location != nullptr
            ? made(new (std::nothrow) QEL_Service_Type_Factory(
                  arg(1).ident_, arg(2).type_, location, arg(4).type_ != 0))
            : nullptr;
    if (r.svc_record_ == nullptr)
      delete location;
    return K_FACTORY;
  }
  case R_ACTIVE:
  case R_NO_STATUS:
    r.type_ = 1;
    return K_NONE;
  case R_INACTIVE:
    r.type_ = 0;
    return K_NONE;

  case R_OBJECT:
    r.location_node_ =
        made(new (std::nothrow) QEL_Object_Node(arg(1).ident_, arg(3).ident_));
    return K_LOCATION;
  case R_FUNCTION:
    r.location_node_ = made(
        new (std::nothrow) QEL_Function_Node(arg(1).ident_, arg(3).ident_));
    return K_LOCATION;
  case R_STATIC_FUNCTION:
    r.location_node_ =
        made(new (std::nothrow) QEL_Static_Function_Node(arg(2).ident_));
    return K_LOCATION;

  case R_MODULE_TYPE:
    r.type_ = MODULE_T;
    return K_NONE;
  case R_SVC_OBJ_TYPE:
    r.type_ = SVC_OBJ_T;
    return K_NONE;
  case R_STREAM_TYPE:
    r.type_ = STREAM_T;
    return K_NONE;

  case R_PARAMETERS:
  case R_PATH:
    r = arg(1);
    return K_TEXT;
  case R_NO_PARAMETERS:
    r.ident_ = nullptr;
    return K_TEXT;

  case R_NONE:
    break;
  }
  return K_NONE;
}

void Parser::apply_directive(QEL_Parse_Node *node) {
  if (node == nullptr)
    return;
  node->apply(param_.gestalt, param_.yyerrno);
  delete node;
}

// Acts on a module of the stream whose body is being read; the stream's
// node is the value of mark B, two entries below the directive.
void Parser::module_directive(Rule rule, QEL_Parse_Node *node) {
  if (node == nullptr)
    return;
  const QEL_Static_Node *stream_node =
      static_cast<const QEL_Static_Node *>(at(2).value.parse_node_);
  const QEL_Service_Type *record =
      stream_node != nullptr ? stream_node->record(param_.gestalt) : nullptr;
  int &yyerrno = param_.yyerrno;
  QEL_Module_Type *module = qel_get_module(record, node->name(), yyerrno);

  switch (rule) {
  case R_MODULE_STATIC:
    // Pushing a module the stream already holds is refused (the list
    // would become circular) and counted.
    if (module != nullptr && stream_type_of(record)->push(module) == -1) {
      QELIB_LOG(LM_ERROR, "Problem with static\n");
      ++yyerrno;
    }
    return;
  case R_MODULE_SUSPEND:
    if (module != nullptr)
      module->suspend();
    return;
  case R_MODULE_RESUME:
    if (module != nullptr)
      module->resume();
    return;
  default: {
    QEL_Stream_Type *stream = stream_type_of(record);
    if (stream != nullptr &&
        (module == nullptr || stream->remove(module) != -1))
      return;
    QELIB_LOG(LM_ERROR, "cannot remove Module_Type %s from STREAM_Type %s\n",
              node->name(), name_of(stream_node));
    ++yyerrno;
    return;
  }
  }
}

} // namespace

int qel_yyparse(void *param) {
  if (param == nullptr)
    return 1;
  Parser parser(*static_cast<QEL_Svc_Conf_Param *>(param));
  return parser.run();
}

QEL_Module_Type *qel_get_module(const QEL_Service_Type *sr,
                                const char *svc_name, int &yyerrno) {
  const QEL_Stream_Type *stream = stream_type_of(sr);
  QEL_Module_Type *module = stream != nullptr && svc_name != nullptr
                                ? stream->find(svc_name)
                                : nullptr;
  if (module == nullptr) {
    QELIB_LOG(LM_ERROR, "cannot locate Module_Type %s in STREAM_Type %s\n",
              svc_name != nullptr ? svc_name : "(nil)",
              sr != nullptr ? sr->name() : "(nil)");
    ++yyerrno;
  }
  return module;
}
