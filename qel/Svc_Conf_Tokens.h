#ifndef QEL_SVC_CONF_TOKENS_H
#define QEL_SVC_CONF_TOKENS_H

// Token numbers of the service configuration language. The keywords that
// name a kind of service double as the type code of that kind in service
// descriptors and type implementations.
enum QEL_Svc_Conf_Token : int {
  MODULE_T = 264,
  STREAM_T = 265,
  SVC_OBJ_T = 266
};

#endif
