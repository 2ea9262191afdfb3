// Clang thread-safety annotations; empty for other compilers.
#ifndef VESK_PLATFORM_THREAD_ANNOTATIONS_H_
#define VESK_PLATFORM_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define VESK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VESK_THREAD_ANNOTATION(x)
#endif

#define VESK_CAPABILITY(x) VESK_THREAD_ANNOTATION(capability(x))
#define VESK_SCOPED_CAPABILITY VESK_THREAD_ANNOTATION(scoped_lockable)
#define VESK_GUARDED_BY(x) VESK_THREAD_ANNOTATION(guarded_by(x))
#define VESK_ACQUIRE(...) VESK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VESK_RELEASE(...) VESK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VESK_REQUIRES(...) VESK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VESK_EXCLUDES(...) VESK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// For the rare function whose unlocked access is safe by a contract the
// analysis cannot see; say why next to it.
#define VESK_NO_THREAD_SAFETY_ANALYSIS VESK_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // VESK_PLATFORM_THREAD_ANNOTATIONS_H_
