#include "zot/transport/Acceptor.h"

int ZOT_Acceptor::refresh(ZOT_MProfile &) {
  return 0;
}
