/* The tray icon's three 88 × 88 images: release and development builds, and the attention bell. */
    .section .rodata
    .global trovane_tray_release_png
    .global trovane_tray_release_png_end
    .global trovane_tray_development_png
    .global trovane_tray_development_png_end
    .global trovane_tray_attention_png
    .global trovane_tray_attention_png_end
trovane_tray_release_png:
    .incbin TRAY_RELEASE_PNG
trovane_tray_release_png_end:
trovane_tray_development_png:
    .incbin TRAY_DEVELOPMENT_PNG
trovane_tray_development_png_end:
trovane_tray_attention_png:
    .incbin TRAY_ATTENTION_PNG
trovane_tray_attention_png_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
