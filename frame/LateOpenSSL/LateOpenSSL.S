// Entry points of the OpenSSL functions the program calls (LateOpenSSL.def),
// so that libssl and libcrypto load the first time one is called instead of
// at process start.  Each entry jumps through its slot; a slot first holds
// the entry's resolver, which keeps every argument register (and %al and
// the vector registers of a variadic call), asks late_openssl_resolve for
// the real function, which stores it in the slot, and jumps there with the
// caller's arguments untouched.  x86-64 System V only.
    .text
    .set late_index, 0

.macro LATE_ENTRY name
    .globl \name
    .type \name, @function
\name:
    jmp *late_openssl_slots + 8 * late_index(%rip)
    .size \name, . - \name

    .type \name\()_late_resolve, @function
\name\()_late_resolve:
    // Entered by a jump from a call: %rsp is 8 mod 16 here.
    push %rdi
    push %rsi
    push %rdx
    push %rcx
    push %r8
    push %r9
    push %rax
    sub $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    mov $late_index, %edi
    call late_openssl_resolve
    mov %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    add $128, %rsp
    pop %rax
    pop %r9
    pop %r8
    pop %rcx
    pop %rdx
    pop %rsi
    pop %rdi
    jmp *%r11
    .size \name\()_late_resolve, . - \name\()_late_resolve

    .pushsection .data
    .quad \name\()_late_resolve
    .popsection
    .set late_index, late_index + 1
.endm

    // The slots: one pointer per entry, in the order of the list.
    .pushsection .data
    .balign 8
    .globl late_openssl_slots
late_openssl_slots:
    .popsection

#define LATE_OPENSSL(name) LATE_ENTRY name
#include "LateOpenSSL.def"

    .section .note.GNU-stack, "", @progbits
