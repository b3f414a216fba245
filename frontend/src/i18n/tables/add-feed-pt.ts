// The add-feed dialog's texts in one language; the frame table of that
// language holds them under "addFeed".

export const addFeedPt = {
  title: { metrics: "Adicionar um painel de métricas", news: "Adicionar um feed de notícias" },
  from: "Vem de",
  jobFeed: "É um feed de vagas de emprego",
  name: "Nome",
  nameTaken: "Você já usa esse nome em outro widget.",
  replaceNamed: "Substituir “{name}”",
  useName: "Usar “{name}”",
  where: "Em qual aba colocamos?",
  newTab: "Nova aba…",
  newTabName: "Nome da aba",
  newTabSpace: "Espaço da aba",
  defaultTabName: { metrics: "Relatórios", news: "Notícias" },
  dupTitle: "Você já tem este feed como “{name}” na aba {tab}.",
  dupReplace: "Substituir",
  dupAnother: "Adicionar outro",
  dupHint: {
    metrics: "Substituir atualiza esse widget onde ele está (mantém o nome, a aba e as colunas).",
    news: "Substituir atualiza esse widget onde ele está (mantém o nome e a aba).",
  },
  add: "Adicionar",
  working: "Conectando à fonte…",
  retry: "Tentar de novo",
  cancelAfterExchange: "A chave de API já foi criada na fonte; se você cancelar, revogue-a lá.",
  loading: "Procurando duplicados…",
  disabledNote: {
    metrics: "O widget Metrics está desativado nos Ajustes: ao adicionar, ele volta a ser ativado.",
    news: "O widget News está desativado nos Ajustes: ao adicionar, ele volta a ser ativado.",
  },
  err: {
    claimGone: "O código expirou ou já foi usado — volte à fonte e gere o link de novo.",
    unreachable: "Não consegui me conectar à fonte.",
    badResponse: "A fonte respondeu algo que não entendo.",
    version: "A fonte usa uma versão mais nova deste contrato: atualize o Trovane.",
    crossOrigin: "A fonte entregou um feed de outro site. Não vou adicioná-lo.",
    hintMismatch: "A fonte entregou um feed diferente do que o link dizia. Não vou adicioná-lo.",
    writeFailed: "Não consegui salvar o widget. Tente de novo.",
  },
};
