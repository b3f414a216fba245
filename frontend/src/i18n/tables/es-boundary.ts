// The Spanish texts the window's error boundary shows, in the entry chunk:
// the boundary may have to draw before any language table has loaded.
export const ES_BOUNDARY = {
  common: {
    close: "Cerrar",
    cancel: "Cancelar",
    save: "Guardar",
    saving: "Guardando…",
    minimize: "Minimizar",
    maximize: "Maximizar",
    collapseHint: "Doble clic: achicar al título",
    expandHint: "Doble clic: expandir",
  },
  runtimeError: { label: "Algo falló en segundo plano", logs: "Ver logs" },
  appCrash: {
    title: "Trovane no pudo dibujar esta ventana",
    body: "Es un error nuestro. Recargá para volver; si vuelve a pasar, copiá el detalle y mandánoslo.",
    reload: "Recargar la ventana",
  },
  crash: {
    title: "Trovane tuvo un error interno",
    body: "La sesión anterior se cerró de forma inesperada. Copiá el detalle y mandánoslo para que lo arreglemos.",
    titleShutdown: "Trovane tuvo un error al cerrarse",
    bodyShutdown: "Pasó mientras la app se estaba cerrando, así que no perdiste nada. Igual es un error nuestro: copiá el detalle y mandánoslo.",
    when: "Ocurrió el {when}",
    copy: "Copiar error",
    copied: "Copiado",
    copyFailed: "No se pudo copiar",
    sendEmail: "Enviar por email",
    openLogs: "Abrir logs",
  },
};
