#ifndef QEL_SVC_CONF_PARAM_H
#define QEL_SVC_CONF_PARAM_H

// The record of one parse of a configuration file or directive string: the
// gestalt makes it, and everything that applies a directive counts its
// failures in it.

#include <cstdio>

class QEL_Service_Gestalt;

struct QEL_Svc_Conf_Param {
  enum Source_Kind : unsigned { SVC_CONF_FILE = 0, SVC_CONF_DIRECTIVE = 1 };

  // A configuration file, open for reading (not owned).
  QEL_Svc_Conf_Param(QEL_Service_Gestalt *gestalt, FILE *file)
      : source_kind(SVC_CONF_FILE), gestalt(gestalt) {
    source.file = file;
  }
  // A directive string (not owned).
  QEL_Svc_Conf_Param(QEL_Service_Gestalt *gestalt, const char *directive)
      : source_kind(SVC_CONF_DIRECTIVE), gestalt(gestalt) {
    source.directive = directive;
  }

  union {
    FILE *file;
    const char *directive;
  } source;
  unsigned source_kind;
  // Errors found so far.
  int yyerrno = 0;
  int line_number = 1;
  // The gestalt the directives act on.
  QEL_Service_Gestalt *gestalt;
};

#endif
