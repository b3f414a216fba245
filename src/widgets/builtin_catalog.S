/* The catalog document built into the program (builtin-catalog.json). */
    .section .rodata
    .global trovane_builtin_catalog
    .global trovane_builtin_catalog_end
trovane_builtin_catalog:
    .incbin BUILTIN_CATALOG_JSON
trovane_builtin_catalog_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
