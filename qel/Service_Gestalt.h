#ifndef QEL_SERVICE_GESTALT_H
#define QEL_SERVICE_GESTALT_H

// One configuration context of the service configurator: its options, the
// configuration files and command-line directives it processes, the static
// services declared to it, and the repository in which its services live.
// Gestalts are shared between threads through an intrusive reference
// count.

#include <cstddef>
#include <string>
#include <vector>

#include "qel/Atomic_Op.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Service_Repository.h"
#include "qel/String_Base.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Unbounded_Queue.h"
#include "qel/Unbounded_Set_Ex.h"

class QEL_DLL;
class QEL_Service_Type;
class QEL_Service_Type_Factory;
struct QEL_Static_Svc_Descriptor;
struct QEL_Svc_Conf_Param;

class QEL_Service_Gestalt {
public:
  // Slots of a repository made or asked for by default.
  enum { MAX_SERVICES = 1024 };
  typedef QEL_Unbounded_Set<QEL_Static_Svc_Descriptor *> QEL_STATIC_SVCS;
  typedef QEL_Unbounded_Queue<QEL_String_Base<char>> QEL_SVC_QUEUE;

  // A static service processed into a gestalt: the descriptor last
  // processed under that name.
  struct Processed_Static_Svc {
    explicit Processed_Static_Svc(const QEL_Static_Svc_Descriptor *descriptor);
    ~Processed_Static_Svc();
    Processed_Static_Svc(const Processed_Static_Svc &) = delete;
    Processed_Static_Svc &operator=(const Processed_Static_Svc &) = delete;

    char *name;
    const QEL_Static_Svc_Descriptor *descriptor;
  };
  typedef QEL_Unbounded_Set<Processed_Static_Svc *> QEL_PROCESSED_STATIC_SVCS;

  // `size` slots for the repository, which the gestalt makes (and deletes)
  // itself when `svc_repo_is_owned`, else shares with the process. The
  // repository and the file queue exist from construction (unless memory
  // runs out, which the first use reports).
  QEL_Service_Gestalt(size_t size = MAX_SERVICES, bool svc_repo_is_owned = true,
                      bool no_static_svcs = true);
  virtual ~QEL_Service_Gestalt();

  QEL_Service_Gestalt(const QEL_Service_Gestalt &) = delete;
  QEL_Service_Gestalt &operator=(const QEL_Service_Gestalt &) = delete;

  // How often the gestalt was opened and not yet closed.
  int is_opened() const { return is_opened_; }

  // ---- options and opening

  // Reads the options "df:k:nyS:" (argv[0] is the program): -d framework
  // debugging, -f a configuration file (queued; no default file then),
  // -k the logger key (copied), -n / -y static services off / on, -S a
  // directive (queued). 0, or -1 when a file or directive cannot be queued.
  int parse_args(int argc, char *argv[]);
  int parse_args_i(int argc, char *argv[], bool &ignore_default_svc_conf_file);

  // Only the first opening works: it opens the logger, queues the default
  // file "./svc.conf" (see below), registers the static services, then
  // processes the queued files and the -S directives. Later calls only
  // count. The number of failed directives (errno EINVAL), 0, or -1 (a
  // queued file that is missing gives ENOENT, so does a default file
  // queued while nothing else was given).
  int open_i(const char *program_name, const char *logger_key = nullptr,
             bool ignore_static_svcs = true,
             bool ignore_default_svc_conf_file = false,
             bool ignore_debug_flag = false);
  // Makes sure the repository and the file queue exist: 0, or -1 (ENOMEM).
  int init_i();
  // Opens the logger for the program: with the logger's flags (standard
  // error when it has none) and this gestalt's logger key, or with
  // `logger_key` and the logging server when it is another key. 0 or -1.
  int open_logger(const char *program_name, const char *logger_key) const;
  // Takes one opening back; the last one deletes the file queue, the
  // processed static services and an owned repository (which finalises
  // and deletes its services). A gestalt that is not open is left alone. 0.
  int close();

  // Whether open_i registers the static services.
  void no_static_svcs(bool value) { no_static_svcs_ = value; }
  bool no_static_svcs() const { return no_static_svcs_; }
  // The logger key opening uses when given none: "localhost:20012" unless
  // -k said otherwise.
  const char *logger_key() const;

  // ---- configuration files and directives

  // Every queued file in order: the first negative result is returned at
  // once, else the sum of the results.
  int process_directives(bool ignore_default_svc_conf_file = false);
  // One configuration file, with this gestalt current. A file this thread
  // is already processing in this gestalt (a service whose init reads the
  // file that loads it) is skipped with a warning and 0, as is one named
  // like a live service. The count of failed directives (errno EINVAL), 0,
  // or -1 with ENOENT (no such file) or EPERM (it cannot be read).
  int process_file(const char *file);
  // One directive string, with this gestalt current: as process_file.
  int process_directive(const char *directive);
  // Applies what the record holds to this gestalt (made current meanwhile):
  // the record's error count (errno EINVAL), or 0.
  int process_directives_i(QEL_Svc_Conf_Param *param);
  // Every -S directive once, in order (the queue is deleted afterwards): 0,
  // or -1 when any failed (each failure is logged).
  int process_commandline_directives();

  // ---- static services

  // Lists a static service descriptor (the very pointer, once): 0 appended,
  // 1 already listed, -1 with ENOMEM.
  int insert(QEL_Static_Svc_Descriptor *stsd);
  // The first listed descriptor with that name: 0 (and `ssd` set) or -1.
  int find_static_svc_descriptor(
      const char *name, QEL_Static_Svc_Descriptor **ssd = nullptr) const;
  // process_directive of every listed descriptor in order: 0, or -1 at the
  // first that gives -1.
  int load_static_svcs();
  // Makes the service of a descriptor (inactive or active as it says) and
  // registers it; unless `force_replace`, a service of that name already
  // there stays and nothing is made. 0, or -1 (no repository, ENOMEM).
  int process_directive(const QEL_Static_Svc_Descriptor &ssd,
                        bool force_replace = false);
  // The descriptor last processed under that name, or null.
  const QEL_Static_Svc_Descriptor *
  find_processed_static_svc(const char *name) const;

  // ---- services (what the directives do; virtual, so that a gestalt that
  // only records them can stand in, as a fuzzer of the language needs)

  // "dynamic": an active namesake is removed first; the factory loads the
  // code, and the service is initialised with `parameters` and registered,
  // the repository not locked meanwhile. 0 or -1.
  virtual int initialize(const QEL_Service_Type_Factory *factory,
                         const char *parameters);
  // Initialises a record made elsewhere and registers it, replacing a
  // namesake. 0 or -1.
  virtual int initialize(QEL_Service_Type *record, const char *parameters);
  // "static": initialises the static service of that name (brought over
  // from the global gestalt when only that one knows it) and makes it
  // active. 0 or -1 (a failing service is removed).
  virtual int initialize(const char *svc_name, const char *parameters);

  // On the repository; -1 without one or when the name is unknown.
  virtual int remove(const char *svc_name);
  virtual int suspend(const char *svc_name);
  virtual int resume(const char *svc_name);

  QEL_Service_Repository *current_service_repository() const {
    return repository_;
  }

  // The hooks of QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt>: the gestalt
  // deletes itself when the last reference goes. Null is accepted.
  friend void intrusive_add_ref(QEL_Service_Gestalt *gestalt);
  friend void intrusive_remove_ref(QEL_Service_Gestalt *gestalt);

  // The logger key used when opening is given none.
  static const char DEFAULT_LOGGER_KEY[];

private:
  int init_svc_conf_file_queue();
  int process_directive_i(const QEL_Static_Svc_Descriptor &ssd,
                          bool force_replace);
  // Records that the calling thread begins (ends) processing `file`:
  // false when it is doing so already.
  bool begin_file(const char *file);
  void end_file(const char *file);
  int process_file_i(const char *file);
  // The listed descriptors, copied under the lock so that processing them
  // (which may declare more) runs without it.
  int static_svcs_snapshot(std::vector<QEL_Static_Svc_Descriptor *> &out) const;
  int initialize_i(QEL_Service_Type *record, const char *parameters);
  void add_processed_static_svc(const QEL_Static_Svc_Descriptor *ssd);
  // Queues "./svc.conf" first as open_i's rules say: 0 or -1 (ENOENT).
  int queue_default_svc_conf_file();
  // Applies one option; -1 when it cannot be queued.
  int apply_option(int option, const char *argument,
                   bool &ignore_default_svc_conf_file);

  bool svc_repo_is_owned_;
  size_t svc_repo_size_;
  int is_opened_ = 0;
  // Own copy of the -k key; null for the default.
  char *logger_key_ = nullptr;
  bool no_static_svcs_;
  // The -S directives until they are processed.
  QEL_SVC_QUEUE *svc_queue_ = nullptr;
  // The configuration files, kept for reconfiguration.
  QEL_SVC_QUEUE *svc_conf_file_queue_ = nullptr;
  QEL_Service_Repository *repository_ = nullptr;
  // Guards the lists below: libraries loading on other threads declare and
  // process static services while lookups run. Never held while a factory,
  // a parse or a service runs.
  mutable QEL_Thread_Mutex lists_lock_;
  // Made on the first insert, from the default allocator.
  QEL_STATIC_SVCS *static_svcs_ QEL_GUARDED_BY(lists_lock_) = nullptr;
  QEL_PROCESSED_STATIC_SVCS *
      processed_static_svcs_ QEL_GUARDED_BY(lists_lock_) = nullptr;
  // The configuration files being processed, each with its thread.
  struct File_In_Progress {
    std::string path;
    QEL_thread_t thread;
  };
  std::vector<File_In_Progress> files_in_progress_ QEL_GUARDED_BY(lists_lock_);
  QEL_Atomic_Op<QEL_Thread_Mutex, long> refcount_;
};

// Spans the loading and initialisation of a service, without holding the
// repository's lock (a service's start-up may wait for another thread that
// is using the repository): when it ends, every record that this thread
// put into the repository meanwhile without a library of its own
// (services the library registered while it loaded) takes a reference to
// the named service's library, so that they do not outlive its code.
class QEL_Service_Type_Dynamic_Guard {
public:
  // `name` must outlive the guard.
  QEL_Service_Type_Dynamic_Guard(QEL_Service_Repository &repository,
                                 const char *name);
  ~QEL_Service_Type_Dynamic_Guard();

  // Gives the records that arrived so far without a library a reference
  // to `dll`'s library: for a load whose service failed, so that what the
  // library registered does not outlive its code.
  void relocate(const QEL_DLL &dll);

  QEL_Service_Type_Dynamic_Guard(const QEL_Service_Type_Dynamic_Guard &) =
      delete;
  QEL_Service_Type_Dynamic_Guard &
  operator=(const QEL_Service_Type_Dynamic_Guard &) = delete;

private:
  QEL_Service_Repository &repository_;
  // The repository's size when the load began (for debugging output).
  size_t begin_;
  const char *name_;
  QEL_Service_Repository::Arrivals arrivals_;
};

#endif
