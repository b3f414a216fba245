// The add-feed dialog's texts in one language; the frame table of that
// language holds them under "addFeed".

export const addFeedEs = {
  title: { metrics: "Agregar un panel de métricas", news: "Agregar un feed de noticias" },
  from: "Viene de",
  jobFeed: "Es un feed de búsquedas laborales",
  name: "Nombre",
  nameTaken: "Ya usás ese nombre en otro widget.",
  replaceNamed: "Reemplazar «{name}»",
  useName: "Usar «{name}»",
  where: "¿En qué tab lo ponemos?",
  newTab: "Nuevo tab…",
  newTabName: "Nombre del tab",
  newTabSpace: "Espacio del tab",
  defaultTabName: { metrics: "Reportes", news: "Noticias" },
  dupTitle: "Ya tenés este feed como «{name}» en el tab {tab}.",
  dupReplace: "Reemplazar",
  dupAnother: "Agregar otro",
  dupHint: {
    metrics: "Reemplazar actualiza ese widget donde está (conserva su nombre, su tab y sus columnas).",
    news: "Reemplazar actualiza ese widget donde está (conserva su nombre y su tab).",
  },
  add: "Agregar",
  working: "Conectando con la fuente…",
  retry: "Reintentar",
  cancelAfterExchange: "La API key ya quedó creada en la fuente; si cancelás, revocala allá.",
  loading: "Buscando duplicados…",
  disabledNote: {
    metrics: "El widget Metrics está desactivado en Ajustes: al agregar se vuelve a prender.",
    news: "El widget News está desactivado en Ajustes: al agregar se vuelve a prender.",
  },
  err: {
    claimGone: "El código venció o ya se usó — volvé a la fuente y generá el link de nuevo.",
    unreachable: "No pude conectarme con la fuente.",
    badResponse: "La fuente contestó algo que no entiendo.",
    version: "La fuente habla una versión más nueva de este contrato: actualizá el Trovane.",
    crossOrigin: "La fuente entregó un feed de otro sitio. No lo agrego.",
    hintMismatch: "La fuente entregó un feed distinto del que decía el link. No lo agrego.",
    writeFailed: "No pude guardar el widget. Probá de nuevo.",
  },
};
