#ifndef ZOT_CODESET_DESCRIPTOR_BASE_H
#define ZOT_CODESET_DESCRIPTOR_BASE_H

// The code sets of one character kind as a code-set manager knows them:
// set by name from the resource factory's options.

class ZOT_Codeset_Descriptor_Base {
public:
  virtual ~ZOT_Codeset_Descriptor_Base() = default;

  virtual void set_native(const char *name) = 0;
  virtual void add_translator(const char *name) = 0;
};

#endif // ZOT_CODESET_DESCRIPTOR_BASE_H
