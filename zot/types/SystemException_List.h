#ifndef ZOT_SYSTEMEXCEPTION_LIST_H
#define ZOT_SYSTEMEXCEPTION_LIST_H

// X(NAME) for each system exception, in the standard table order (the
// order of creation by repository id and of the Any library's TypeCodes).
// Apart from the classes, so that the TypeCode adapter, which the classes
// ask, can list them without including them.
#define ZOT_SYSTEM_EXCEPTIONS(X)                                               \
  X(UNKNOWN)                                                                   \
  X(BAD_PARAM)                                                                 \
  X(NO_MEMORY)                                                                 \
  X(IMP_LIMIT)                                                                 \
  X(COMM_FAILURE)                                                              \
  X(INV_OBJREF)                                                                \
  X(OBJECT_NOT_EXIST)                                                          \
  X(NO_PERMISSION)                                                             \
  X(INTERNAL)                                                                  \
  X(MARSHAL)                                                                   \
  X(INITIALIZE)                                                                \
  X(NO_IMPLEMENT)                                                              \
  X(BAD_TYPECODE)                                                              \
  X(BAD_OPERATION)                                                             \
  X(NO_RESOURCES)                                                              \
  X(NO_RESPONSE)                                                               \
  X(PERSIST_STORE)                                                             \
  X(BAD_INV_ORDER)                                                             \
  X(TRANSIENT)                                                                 \
  X(FREE_MEM)                                                                  \
  X(INV_IDENT)                                                                 \
  X(INV_FLAG)                                                                  \
  X(INTF_REPOS)                                                                \
  X(BAD_CONTEXT)                                                               \
  X(OBJ_ADAPTER)                                                               \
  X(DATA_CONVERSION)                                                           \
  X(INV_POLICY)                                                                \
  X(REBIND)                                                                    \
  X(TIMEOUT)                                                                   \
  X(TRANSACTION_UNAVAILABLE)                                                   \
  X(TRANSACTION_MODE)                                                          \
  X(TRANSACTION_REQUIRED)                                                      \
  X(TRANSACTION_ROLLEDBACK)                                                    \
  X(INVALID_TRANSACTION)                                                       \
  X(CODESET_INCOMPATIBLE)                                                      \
  X(BAD_QOS)                                                                   \
  X(INVALID_ACTIVITY)                                                          \
  X(ACTIVITY_COMPLETED)                                                        \
  X(ACTIVITY_REQUIRED)                                                         \
  X(THREAD_CANCELLED)

#endif // ZOT_SYSTEMEXCEPTION_LIST_H
