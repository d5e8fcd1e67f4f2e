// SPDX-License-Identifier: MIT
// System calls for the processes the library starts, made without the C
// library.  Those processes share the caller's memory while the caller's
// thread runs on, and with it the caller's thread-local errno: the C
// library's syscall() would write it on every failure, under the caller's
// feet.  These return the kernel's own result, -errno on failure, and
// write nothing.
#ifndef CROND_RAW_SYSCALL_H
#define CROND_RAW_SYSCALL_H

#include <sys/syscall.h>

#if !defined(__x86_64__) && !defined(__arm__) && !defined(__aarch64__)
// The calls below, and the kernel's sigaction layout the start assumes, are
// written for these three only.
#error "the library starts programs on x86-64, 32-bit ARM (EABI) and AArch64 only"
#endif

namespace crond::raw {

#define CROND_RAW __attribute__((always_inline, no_sanitize("address", "thread", "undefined"))) inline

#if defined(__x86_64__)

CROND_RAW long call(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) noexcept
{
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    long r;
    __asm__ volatile("syscall"
                     : "=a"(r)
                     : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return r;
}

// clone(2) with a stack of the child's own: the child runs FN(ARG) there and
// ends with exit_group, the parent gets the child's id (or -errno).
CROND_RAW long clone_run(unsigned long flags, void *stack_top, int (*fn)(void *), void *arg) noexcept
{
    register long r10 __asm__("r10") = 0; // the child's tid: not asked for
    register long r8 __asm__("r8") = 0;   // no TLS of its own
    register int (*r9)(void *) __asm__("r9") = fn;
    register void *r12 __asm__("r12") = arg;
    long r;
    __asm__ volatile("syscall\n\t"
                     "test %%rax, %%rax\n\t"
                     "jnz 1f\n\t"
                     "xor %%ebp, %%ebp\n\t"
                     "mov %%r12, %%rdi\n\t"
                     "call *%%r9\n\t"
                     "mov %%eax, %%edi\n\t"
                     "mov %[exit_group], %%eax\n\t"
                     "syscall\n\t"
                     "hlt\n"
                     "1:"
                     : "=a"(r)
                     : "a"(static_cast<long>(SYS_clone)), "D"(flags), "S"(stack_top), "d"(0L), "r"(r10), "r"(r8),
                       "r"(r9), "r"(r12), [exit_group] "i"(SYS_exit_group)
                     : "rcx", "r11", "memory", "cc");
    return r;
}

#elif defined(__arm__)

// r7 carries the call's number; in Thumb code it is also the frame pointer,
// which the compiler will not hand out, so it is saved in ip around the call.
CROND_RAW long call(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) noexcept
{
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    register long r3 __asm__("r3") = d;
    register long r4 __asm__("r4") = e;
    register long r5 __asm__("r5") = f;
    __asm__ volatile("mov ip, r7\n\t"
                     "mov r7, %[n]\n\t"
                     "svc #0\n\t"
                     "mov r7, ip"
                     : "+r"(r0)
                     : [n] "r"(n), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
                     : "ip", "memory");
    return r0;
}

CROND_RAW long clone_run(unsigned long flags, void *stack_top, int (*fn)(void *), void *arg) noexcept
{
    register long r0 __asm__("r0") = static_cast<long>(flags);
    register void *r1 __asm__("r1") = stack_top;
    register long r2 __asm__("r2") = 0; // parent tid
    register long r3 __asm__("r3") = 0; // TLS
    register long r4 __asm__("r4") = 0; // child tid
    register int (*r5)(void *) __asm__("r5") = fn;
    register void *r6 __asm__("r6") = arg;
    __asm__ volatile("mov ip, r7\n\t"
                     "mov r7, %[clone]\n\t"
                     "svc #0\n\t"
                     "cmp r0, #0\n\t"
                     "bne 1f\n\t"
                     "mov r0, r6\n\t"
                     "blx r5\n\t"
                     "mov r7, %[exit_group]\n\t"
                     "svc #0\n"
                     "1:\n\t"
                     "mov r7, ip"
                     : "+r"(r0)
                     : "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5), "r"(r6), [clone] "i"(SYS_clone),
                       [exit_group] "i"(SYS_exit_group)
                     : "ip", "lr", "memory", "cc");
    return r0;
}

#elif defined(__aarch64__)

CROND_RAW long call(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) noexcept
{
    register long x8 __asm__("x8") = n;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    register long x5 __asm__("x5") = f;
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
    return x0;
}

CROND_RAW long clone_run(unsigned long flags, void *stack_top, int (*fn)(void *), void *arg) noexcept
{
    register long x8 __asm__("x8") = SYS_clone;
    register long x0 __asm__("x0") = static_cast<long>(flags);
    register void *x1 __asm__("x1") = stack_top;
    register long x2 __asm__("x2") = 0; // parent tid
    register long x3 __asm__("x3") = 0; // TLS
    register long x4 __asm__("x4") = 0; // child tid
    register int (*x9)(void *) __asm__("x9") = fn;
    register void *x10 __asm__("x10") = arg;
    __asm__ volatile("svc #0\n\t"
                     "cbnz x0, 1f\n\t"
                     "mov x29, xzr\n\t"
                     "mov x0, x10\n\t"
                     "blr x9\n\t"
                     "mov x8, %[exit_group]\n\t"
                     "svc #0\n"
                     "1:"
                     : "+r"(x0)
                     : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x9), "r"(x10), [exit_group] "i"(SYS_exit_group)
                     : "x30", "memory", "cc");
    return x0;
}

#endif

#undef CROND_RAW

} // namespace crond::raw

#endif
