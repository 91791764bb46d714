// Linked into every test program of a sanitized tree.
//
// The framework's free lists and pools mark memory they hold but have not
// handed out as unaddressable; LeakSanitizer ignores pointers found in such
// memory by default, so what a free list holds (and what its elements own)
// would be reported as leaked at exit. The marks say "not yours", not
// "freed": the pointers in it count.
extern "C" const char *__lsan_default_options() {
  return "use_poisoned=1";
}
