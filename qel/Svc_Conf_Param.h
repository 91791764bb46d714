#ifndef QEL_SVC_CONF_PARAM_H
#define QEL_SVC_CONF_PARAM_H

// The record of one parse of a configuration file or directive string: the
// gestalt makes it, the scanner and the parser fill it, and everything that
// applies a directive counts its failures in it.

#include <cstdio>

#include "qel/Obstack_T.h"

class QEL_Service_Gestalt;
struct qel_yy_buffer_state;

void qel_yy_delete_buffer(qel_yy_buffer_state *buffer);

struct QEL_Svc_Conf_Param {
  enum Source_Kind : unsigned { SVC_CONF_FILE = 0, SVC_CONF_DIRECTIVE = 1 };
  // Chunks of the token obstack: a chunk and its header fill 4 KiB.
  static constexpr size_t OBSTACK_CHUNK_SIZE = 4076;

  // A configuration file, open for reading, and its name for messages
  // (neither owned).
  QEL_Svc_Conf_Param(QEL_Service_Gestalt *gestalt, FILE *file,
                     const char *file_name = nullptr)
      : source_kind(SVC_CONF_FILE), gestalt(gestalt), file_name(file_name) {
    source.file = file;
  }
  // A directive string (not owned).
  QEL_Svc_Conf_Param(QEL_Service_Gestalt *gestalt, const char *directive)
      : source_kind(SVC_CONF_DIRECTIVE), gestalt(gestalt) {
    source.directive = directive;
  }
  ~QEL_Svc_Conf_Param() { qel_yy_delete_buffer(scanner); }

  QEL_Svc_Conf_Param(const QEL_Svc_Conf_Param &) = delete;
  QEL_Svc_Conf_Param &operator=(const QEL_Svc_Conf_Param &) = delete;

  union {
    FILE *file;
    const char *directive;
  } source;
  unsigned source_kind;
  // Errors found so far.
  int yyerrno = 0;
  int line_number = 1;
  // The scanner's state, made by the first token asked for.
  qel_yy_buffer_state *scanner = nullptr;
  // The texts of the words and strings of the directive being read.
  QEL_Obstack_T<char> obstack{OBSTACK_CHUNK_SIZE};
  // The gestalt the directives act on.
  QEL_Service_Gestalt *gestalt;
  // The file's name in messages; null for a directive string.
  const char *file_name = nullptr;
};

#endif
