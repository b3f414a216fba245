import { useEffect, useMemo, useRef, useState } from "react";
import { httpRequest } from "../../commands/web";
import { useI18n } from "../../i18n";
import { describeError, moduleLogger } from "../../log";
import { Plus } from "../../ui/lucide";
import { Modal } from "../../ui/modal";
import { listProvisionedSources } from "../../widgets/feed-source/provision";
import { registry } from "../../widgets";
import { metricsStore, provisionMetricsUrl } from "../../widgets/metrics/records";
import { provisionNewsFeed, replaceNewsFeed } from "../../widgets/news/feed-provision";
import { newsConfigStore } from "../../widgets/news/records";
import { SPACES } from "../../widgets/spaces";
import {
  claimExchange,
  findDuplicate,
  initialName,
  isTaken,
  judgeClaimAnswer,
  knownUrl,
  newTabSpace,
  proposedTab,
  RETRY_ALLOWED,
  sourceLabel,
  uniqueName,
  type ErrorCode,
  type FeedAddRequest,
  type Grant,
  type InstanceRef,
  type TabRef,
} from "./model";
import "./add-feed.css";

const log = moduleLogger("feed-add");

export interface AddFeedDialogProps {
  request: FeedAddRequest;
  tabs: TabRef[];
  instances: { name: string; tab: string }[];
  takenNames: string[];
  activeTab: string | null;
  activeSpace: string;
  widgetDisabled: boolean;
  enableWidget: () => Promise<void>;
  createTab: (name: string, space: string) => Promise<boolean>;
  addInstance: (tab: string, name: string) => Promise<boolean>;
  done: (tab: string, space: string, name: string) => void;
  onClose: () => void;
}

const WRITES = {
  news: {
    list: (instances: { name: string; tab: string }[]) => listProvisionedSources(instances, newsConfigStore),
    provision: (name: string, grant: Grant, jobFeed: boolean) => provisionNewsFeed(name, { location: grant.feedUrl, token: grant.token }, { jobFeed }),
    replace: (name: string, grant: Grant) => replaceNewsFeed(name, { location: grant.feedUrl, token: grant.token }),
  },
  metrics: {
    list: (instances: { name: string; tab: string }[]) => listProvisionedSources(instances, metricsStore),
    provision: (name: string, grant: Grant) => provisionMetricsUrl(name, { location: grant.feedUrl, token: grant.token }),
    replace: (name: string, grant: Grant) => provisionMetricsUrl(name, { location: grant.feedUrl, token: grant.token }),
  },
};

class DialogError extends Error {
  constructor(readonly code: ErrorCode) {
    super(code);
  }
}

export function AddFeedDialog(props: AddFeedDialogProps) {
  const { t } = useI18n();
  const { request, tabs, takenNames } = props;
  const widget = request.widget;
  const label = sourceLabel(request.source);
  const Icon = registry.find(widget)?.icon;
  const [instances, setInstances] = useState<InstanceRef[] | null>(null);
  const [name, setName] = useState(() => initialName(request));
  const [nameChosen, setNameChosen] = useState(request.name.trim() !== "");
  const firstTab = proposedTab(tabs, props.activeTab);
  const [tab, setTab] = useState<string | null>(firstTab);
  const [newTabName, setNewTabName] = useState(() =>
    uniqueName(
      t(`addFeed.defaultTabName.${widget}`),
      tabs.map((known) => known.name),
    ),
  );
  const [newSpace, setNewSpace] = useState(() => newTabSpace(props.activeSpace));
  const [jobFeed, setJobFeed] = useState(request.jobFeed === true);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<ErrorCode | null>(null);
  const [another, setAnother] = useState(false);
  const [exchanged, setExchanged] = useState(false);
  const [lateDuplicate, setLateDuplicate] = useState<InstanceRef | null>(null);
  const grant = useRef<Grant | null>(null);
  const writes = WRITES[widget];

  useEffect(() => {
    let live = true;
    void writes.list(props.instances).then(
      (found) => live && setInstances(found),
      () => live && setInstances([]),
    );
    return () => {
      live = false;
    };
    // The instances are read once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const duplicate = useMemo(() => {
    if (another || instances === null) return null;
    return lateDuplicate ?? findDuplicate(instances, knownUrl(request.source));
  }, [another, instances, lateDuplicate, request.source]);

  const taken = isTaken(name, takenNames);
  const namedInstance = taken ? (instances ?? []).find((instance) => instance.name.toLowerCase() === name.trim().toLowerCase()) : undefined;
  const newTab = tab === null;
  const placeReady = newTab ? newTabName.trim() !== "" : true;
  const canAdd = !working && name.trim() !== "" && !taken && placeReady;

  const fail = (code: ErrorCode) => {
    log.warn(`${label}: el alta falló (${code})`);
    setError(code);
  };

  const obtainGrant = async (): Promise<Grant> => {
    if (grant.current) return grant.current;
    const source = request.source;
    if (source.mode === "url") return (grant.current = { name: "", feedUrl: source.url, token: null });
    const exchange = claimExchange(source);
    if (exchange === null) throw new DialogError("crossOrigin");
    let response;
    try {
      response = await httpRequest("POST", exchange.url, exchange.headers, exchange.body);
    } catch (cause) {
      log.warn(`${source.origin}: el canje no salió (${describeError(cause)})`);
      throw new DialogError("unreachable");
    }
    log.info(`${source.origin}: canje → ${response.status} (${response.contentType || "sin content-type"}, ${response.body.length} bytes)`);
    if (response.status === 200) setExchanged(true);
    const judged = judgeClaimAnswer(response, source);
    if ("error" in judged) throw new DialogError(judged.error);
    return (grant.current = judged.grant);
  };

  const run = async (step: () => Promise<void>) => {
    setWorking(true);
    setError(null);
    try {
      await step();
    } catch (cause) {
      if (cause instanceof DialogError) fail(cause.code);
      else {
        log.error(`${label}: no pude escribir el alta: ${describeError(cause)}`);
        fail("writeFailed");
      }
    } finally {
      setWorking(false);
    }
  };

  const add = () =>
    void run(async () => {
      const obtained = await obtainGrant();
      if (!another && knownUrl(request.source) === null && instances !== null) {
        const found = findDuplicate(instances, obtained.feedUrl);
        if (found) {
          setLateDuplicate(found);
          return;
        }
      }
      const chosen = !nameChosen && obtained.name !== "" ? uniqueName(obtained.name, takenNames) : name.trim();
      let place = tab;
      let space = tabs.find((known) => known.name === tab)?.space ?? props.activeSpace;
      if (place === null) {
        if (!(await props.createTab(newTabName.trim(), newSpace))) return;
        place = newTabName.trim();
        space = newSpace;
      }
      if (props.widgetDisabled) await props.enableWidget();
      if (widget === "news") await WRITES.news.provision(chosen, obtained, jobFeed);
      else await WRITES.metrics.provision(chosen, obtained);
      if (!(await props.addInstance(place, chosen))) {
        setName(uniqueName(chosen, takenNames));
        setNameChosen(true);
        setTab(place);
        return;
      }
      log.info(`${label}: agregado «${chosen}» al tab ${place} (space ${space})`);
      props.done(place, space, chosen);
      props.onClose();
    });

  const replace = (target: InstanceRef) =>
    void run(async () => {
      const obtained = await obtainGrant();
      if (props.widgetDisabled) await props.enableWidget();
      await writes.replace(target.name, obtained);
      const space = tabs.find((known) => known.name === target.tab)?.space ?? props.activeSpace;
      log.info(`${label}: reemplazada la fuente de «${target.name}» (tab ${target.tab})`);
      props.done(target.tab, space, target.name);
      props.onClose();
    });

  const errorLine = error && (
    <p className="add-feed-error" role="alert">
      {t(`addFeed.err.${error}`)}
    </p>
  );
  const exchangedNote = exchanged && <p className="add-feed-note">{t("addFeed.cancelAfterExchange")}</p>;
  const spacesWithTabs = SPACES.filter((space) => tabs.some((known) => known.space === space));

  let content;
  if (instances === null) content = <p className="add-feed-note">{t("addFeed.loading")}</p>;
  else if (duplicate)
    content = (
      <div className="add-feed-duplicate">
        <p>{t("addFeed.dupTitle", { name: duplicate.name, tab: duplicate.tab })}</p>
        <p className="add-feed-note">{t(`addFeed.dupHint.${widget}`)}</p>
        {exchangedNote}
        {errorLine}
        <div className="add-feed-buttons">
          <button type="button" className="button" onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button
            type="button"
            className="button"
            disabled={working}
            onClick={() => {
              setAnother(true);
              setName(uniqueName(name, takenNames));
              setNameChosen(true);
            }}
          >
            {t("addFeed.dupAnother")}
          </button>
          <button type="button" className="button-primary" disabled={working} onClick={() => replace(duplicate)}>
            {working ? t("addFeed.working") : t("addFeed.dupReplace")}
          </button>
        </div>
      </div>
    );
  else
    content = (
      <div className="add-feed-form">
        <label className="add-feed-field">
          {t("addFeed.name")}
          <input
            autoFocus
            value={name}
            onChange={(event) => {
              setName(event.target.value);
              setNameChosen(true);
            }}
          />
        </label>
        {taken && (
          <p className="add-feed-note">
            {t("addFeed.nameTaken")}{" "}
            {namedInstance ? (
              <button type="button" className="button" disabled={working} onClick={() => replace(namedInstance)}>
                {t("addFeed.replaceNamed", { name: namedInstance.name })}
              </button>
            ) : (
              <button
                type="button"
                className="button"
                onClick={() => {
                  setName(uniqueName(name, takenNames));
                  setNameChosen(true);
                }}
              >
                {t("addFeed.useName", { name: uniqueName(name, takenNames) })}
              </button>
            )}
          </p>
        )}
        <label className="add-feed-field">
          {t("addFeed.where")}
          <select value={tab ?? ""} onChange={(event) => setTab(event.target.value === "" ? null : event.target.value)}>
            {spacesWithTabs.map((space) => (
              <optgroup key={space} label={t(`spaces.${space}`)}>
                {tabs
                  .filter((known) => known.space === space)
                  .map((known) => (
                    <option key={known.name} value={known.name}>
                      {known.name}
                    </option>
                  ))}
              </optgroup>
            ))}
            <option value="">{t("addFeed.newTab")}</option>
          </select>
        </label>
        {newTab && (
          <div className="add-feed-new-tab" data-new-tab>
            <Plus size={14} aria-hidden="true" />
            <input
              aria-label={t("addFeed.newTabName")}
              placeholder={t("addFeed.newTabName")}
              value={newTabName}
              onChange={(event) => setNewTabName(event.target.value)}
            />
            <select aria-label={t("addFeed.newTabSpace")} value={newSpace} onChange={(event) => setNewSpace(event.target.value)}>
              {SPACES.map((space) => (
                <option key={space} value={space}>
                  {t(`spaces.${space}`)}
                </option>
              ))}
            </select>
          </div>
        )}
        {widget === "news" && (
          <label className="add-feed-check">
            <input type="checkbox" checked={jobFeed} onChange={(event) => setJobFeed(event.target.checked)} />
            {t("addFeed.jobFeed")}
          </label>
        )}
        {props.widgetDisabled && <p className="add-feed-note">{t(`addFeed.disabledNote.${widget}`)}</p>}
        {exchangedNote}
        {errorLine}
        <div className="add-feed-buttons">
          <button type="button" className="button" onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="button-primary" disabled={!canAdd} onClick={add}>
            {Icon && <Icon size={14} />} {working ? t("addFeed.working") : error && RETRY_ALLOWED.has(error) ? t("addFeed.retry") : t("addFeed.add")}
          </button>
        </div>
      </div>
    );

  return (
    <Modal title={t(`addFeed.title.${widget}`)} onClose={props.onClose} sectionClassName="settings-section add-feed" closeOnEscape>
      <p className="add-feed-from">
        <span>{t("addFeed.from")}</span> <strong data-feed-origin>{label}</strong>
      </p>
      {content}
    </Modal>
  );
}
