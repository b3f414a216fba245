/* The compressed front end, produced at build time by tools/embed_assets. */
    .section .rodata
    .global trovane_assets_blob
    .global trovane_assets_blob_end
    .balign 16
trovane_assets_blob:
    .incbin ASSETS_BLOB_PATH
trovane_assets_blob_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
