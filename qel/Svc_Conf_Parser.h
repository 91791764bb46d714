#ifndef QEL_SVC_CONF_PARSER_H
#define QEL_SVC_CONF_PARSER_H

// The parser of the configuration language. Each directive becomes a small
// tree of parse nodes that is applied to the parse record's gestalt as soon
// as the directive is complete, before the next one is read:
//
//   dynamic NAME TYPE LOCATION [active | inactive] ["parameters"]
//     TYPE: Module *, Service_Object * or STREAM *
//     LOCATION: PATH:OBJECT, PATH:FUNCTION() or :FUNCTION() (a static
//               service descriptor's factory)
//   static NAME ["parameters"]
//   suspend NAME   resume NAME   remove NAME
//   stream (dynamic ... | static ...) [{ module directives }]
//   stream NAME [{ module directives }]
//
// A module directive is a dynamic, static, suspend, resume or remove
// directive. Line ends matter only inside quoted strings; '#' starts a
// comment that runs to the end of the line.
//
// Every failure, syntax errors included, adds one to the record's error
// count. A syntax error is reported once per burst, naming the token and
// the file (or directive string): after one, tokens are skipped silently
// until one can begin a directive, which is then read; the directive in
// which the error occurred is dropped, and messages resume once three
// tokens have been accepted. A scanner error (a string not closed on its
// line, a control character inside quotes) ends the input instead: a
// directive complete without the faulty string (a static or dynamic one
// whose parameters it was) is still applied, without parameters, and
// nothing after it is read.

class QEL_Module_Type;
class QEL_Service_Type;

// Parses and applies the whole input of a QEL_Svc_Conf_Param. 0 when the
// input was read to its end (errors skipped included), 1 when a syntax
// error could not be got past, 2 when the parser's stack ran out.
int qel_yyparse(void *param);

// The module named `svc_name` in the stream of the record `sr`, or null
// after reporting and counting (no record, no stream, no such module).
QEL_Module_Type *qel_get_module(const QEL_Service_Type *sr,
                                const char *svc_name, int &yyerrno);

#endif
