import { useEffect, useState } from "react";
import { ArrowDown, ArrowUp, Battery, BatteryCharging, Cpu, Gpu, HardDrive, LayoutGrid, MemoryStick } from "../../ui/lucide";
import { listen } from "../../host";
import { appsStream, cpuStream, SYSINFO_SAMPLE_EVENT, type GpuInfo, type SysSample } from "../../commands/sysmon";
import { useI18n, type TextValues } from "../../i18n";
import { IS_MACOS } from "../../lib/platform";
import { safeUnlisten } from "../../log/safe-unlisten";
import { usePopoverShown } from "../popover-shown";
import { appConfigStore, configTempUnit, configTrayMetric } from "../../records";
import { TabStrip } from "../../ui/tab-strip";
import {
  chartPaths,
  CHART_HEIGHT,
  CHART_WIDTH,
  EMPTY_SAMPLE,
  freqText,
  gb,
  gpuMemText,
  historyStats,
  minutesText,
  orderedGpus,
  pctOf,
  pctText,
  primaryIndex,
  rateText,
  tempText,
  withTrayMetric,
  type TrayMetricName,
} from "./model";
import "./sysinfo.css";

type T = (key: string, values?: TextValues) => string;
type Tab = "system" | "apps";

function useSamples(visible: boolean, appsTab: boolean): SysSample {
  const [sample, setSample] = useState<SysSample>(EMPTY_SAMPLE);
  useEffect(() => {
    if (!visible) return;
    const unlisten = listen<SysSample>(SYSINFO_SAMPLE_EVENT, (event) => setSample(event.payload));
    void cpuStream(true).catch(() => undefined);
    return () => {
      safeUnlisten(unlisten);
      void cpuStream(false).catch(() => undefined);
    };
  }, [visible]);
  useEffect(() => {
    if (!visible || !appsTab) return;
    void appsStream(true).catch(() => undefined);
    return () => {
      void appsStream(false).catch(() => undefined);
    };
  }, [visible, appsTab]);
  return sample;
}

interface MetricBoxProps {
  metric: TrayMetricName;
  label: string;
  effective: string;
  t: T;
}

function MetricBox({ metric, label, effective, t }: MetricBoxProps) {
  const bar = t(IS_MACOS ? "sysinfo.menuBar" : "sysinfo.taskBar");
  const checked = effective === metric;
  return (
    <input
      type="checkbox"
      className="si-metric"
      data-metric={metric}
      checked={checked}
      title={t(checked ? "sysinfo.showingHide" : "sysinfo.show", { label, bar })}
      aria-label={t("sysinfo.show", { label, bar })}
      onChange={() => void appConfigStore().mutate((config) => withTrayMetric(config, metric, effective))}
    />
  );
}

function Chart({ values, label, small = false }: { values: readonly number[]; label: string; small?: boolean }) {
  const { line, area } = chartPaths(values);
  return (
    <svg
      className={small ? "si-chart si-chart-small" : "si-chart"}
      viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
      preserveAspectRatio="none"
      role="img"
      aria-label={label}
    >
      <line className="si-grid" x1="0" x2={CHART_WIDTH} y1={CHART_HEIGHT / 2} y2={CHART_HEIGHT / 2} />
      <line className="si-grid" x1="0" x2={CHART_WIDTH} y1="0.5" y2="0.5" />
      <path className="si-area" d={area} />
      <path className="si-line" d={line} />
    </svg>
  );
}

function Bar({ pct, label, thin = false }: { pct: number; label: string; thin?: boolean }) {
  return (
    <div
      className={thin ? "si-bar si-bar-thin" : "si-bar"}
      role="meter"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(pct)}
    >
      <div className="si-fill" style={{ width: `${Math.min(100, pct)}%` }} />
    </div>
  );
}

function GpuCard({ gpu, first, sample, effective, t }: { gpu: GpuInfo; first: boolean; sample: SysSample; effective: string; t: T }) {
  const config = appConfigStore().use();
  const unit = configTempUnit(config);
  const temp = tempText(gpu.tempC, unit);
  const other = unit === "fahrenheit" ? "°C" : "°F";
  const tip = `${t(gpu.tempOf === "chip" ? "sysinfo.tempChipTip" : "sysinfo.tempGpuTip")} · ${t("sysinfo.tempSwitch", { unit: other })}`;
  const util = gpu.util ?? 0;
  return (
    <div className="si-gpu-card">
      <div className="si-gpu-head">
        <span className="si-gpu-name" title={gpu.name}>
          {gpu.name}
        </span>
        {temp !== null && (
          <>
            {first && <MetricBox metric="gputemp" label={t("sysinfo.gpuTemp")} effective={effective} t={t} />}
            <button
              type="button"
              className={(gpu.tempC ?? 0) >= 85 ? "si-temp si-danger" : "si-temp"}
              title={tip}
              onClick={() =>
                void appConfigStore().mutate((value) => ({ ...value, tempUnit: configTempUnit(value) === "fahrenheit" ? "celsius" : "fahrenheit" }))
              }
            >
              {temp}
              {gpu.tempOf === "chip" ? ` (${t("sysinfo.chip")})` : ""}
            </button>
          </>
        )}
      </div>
      <Bar thin pct={util} label={t("sysinfo.ariaGpu", { name: gpu.name, pct: Math.round(util) })} />
      <div className="si-stats">
        <span>
          {pctText(gpu.util, "—")} {t("sysinfo.gpuUse")}
        </span>
        {gpu.memUsed !== null && (gpu.memTotal ?? 0) > 0 && (
          <span>
            {first && (sample.vramTotal ?? 0) > 0 && <MetricBox metric="vram" label="VRAM" effective={effective} t={t} />}
            {gb(gpu.memUsed, 1)} {gpu.unified ? t("sysinfo.unified") : `${t("sysinfo.of")} ${gb(gpu.memTotal!, gpu.memTotal! < 10 * 1024 ** 3 ? 1 : 0)}`} VRAM ·{" "}
            {Math.round(pctOf(gpu.memUsed, gpu.memTotal))}%
          </span>
        )}
      </div>
    </div>
  );
}

function SystemTab({ sample, effective, t }: { sample: SysSample; effective: string; t: T }) {
  const stats = historyStats(sample.cpu);
  const detail = sample.cpuDetail ?? null;
  const frequency = freqText(detail?.mhz);
  const memPct = pctOf(sample.memUsed, sample.memTotal);
  const gpus = orderedGpus(sample.gpus ?? []);
  const primary = primaryIndex(sample.gpus ?? []);
  const primaryGpu = gpus.length > 0 ? (primary === null ? gpus[0]! : sample.gpus![primary]!) : null;
  const primaryUtil = primaryGpu?.util ?? null;
  const bar = t(IS_MACOS ? "sysinfo.menuBar" : "sysinfo.taskBar");
  const swapTotal = sample.swapTotal ?? 0;
  const swapUsed = sample.swapUsed ?? 0;
  const battery = sample.battery ?? null;
  const eta = battery ? minutesText(battery.minutes) : null;
  return (
    <>
      <section className="si-block" data-block="cpu">
        <header className="si-head">
          <MetricBox metric="cpu" label="CPU" effective={effective} t={t} />
          <Cpu size={14} aria-hidden="true" />
          <span className="si-title">CPU</span>
          {detail?.limited === true && (
            <span className="si-chip si-danger" title={t(IS_MACOS ? "sysinfo.limitedTipMac" : "sysinfo.limitedTipWin")}>
              {t("sysinfo.limited")}
            </span>
          )}
          <span className="si-value" data-figure="cpu">
            {Math.round(stats.current)}%
          </span>
        </header>
        <Chart values={sample.cpu} label={t("sysinfo.cpuUsage")} />
        <div className="si-stats">
          <span>
            {Math.round(stats.average)}% {t("sysinfo.average")}
          </span>
          <span>
            {Math.round(stats.peak)}% {t("sysinfo.peak")}
          </span>
          {frequency !== null && <span title={t(IS_MACOS ? "sysinfo.freqTipMac" : "sysinfo.freqTipWin")}>{frequency}</span>}
        </div>
        {detail && detail.perf !== null && detail.eff !== null && (
          <div className="si-stats" title={t("sysinfo.coresTip", { p: detail.perfCores, e: detail.effCores })}>
            <span>
              {Math.round(detail.perf)}% {t("sysinfo.perfCores")}
            </span>
            <span>
              {Math.round(detail.eff)}% {t("sysinfo.effCores")}
            </span>
          </div>
        )}
      </section>

      <section className="si-block" data-block="memory">
        <header className="si-head">
          <MetricBox metric="mem" label={t("sysinfo.memory")} effective={effective} t={t} />
          <MemoryStick size={14} aria-hidden="true" />
          <span className="si-title">{t("sysinfo.memory")}</span>
          <span className="si-value" data-figure="mem">
            {Math.round(memPct)}%
          </span>
        </header>
        <Bar pct={memPct} label={t("sysinfo.ariaMemory", { pct: Math.round(memPct) })} />
        <div className="si-stats">
          <span>
            {gb(sample.memUsed, 1)} {t("sysinfo.inUse")}
          </span>
          <span>
            {t("sysinfo.of")} {gb(sample.memTotal, 0)}
          </span>
        </div>
        {swapTotal > 0 && (
          <div className="si-stats">
            <span>{swapUsed > 0 ? `${gb(swapUsed, 1)} ${t("sysinfo.swap")} ${t("sysinfo.of")} ${gb(swapTotal, 1)}` : t("sysinfo.swapIdle")}</span>
          </div>
        )}
      </section>

      {gpus.length > 0 && (
        <section className="si-block" data-block="gpu">
          <header className="si-head">
            {primaryUtil !== null && <MetricBox metric="gpu" label="GPU" effective={effective} t={t} />}
            <Gpu size={14} aria-hidden="true" />
            <span className="si-title">GPU</span>
            {primaryUtil !== null && <span className="si-value">{Math.round(primaryUtil)}%</span>}
          </header>
          {(sample.gpuHist ?? []).length > 0 && <Chart small values={sample.gpuHist ?? []} label={t("sysinfo.gpuUsage")} />}
          {gpus.map((gpu, index) => (
            <GpuCard key={`${index}-${gpu.name}`} gpu={gpu} first={index === 0} sample={sample} effective={effective} t={t} />
          ))}
        </section>
      )}

      {(sample.disks ?? []).length > 0 && (
        <section className="si-block" data-block="disks">
          <header className="si-head">
            <HardDrive size={14} aria-hidden="true" />
            <span className="si-title">{t("sysinfo.disk")}</span>
          </header>
          {sample.disks!.map((disk) => {
            const pct = pctOf(Math.max(0, disk.total - disk.available), disk.total);
            return (
              <div className="si-disk" key={disk.mount}>
                <div className="si-stats">
                  <span className="si-disk-name" title={disk.mount}>
                    {disk.name}
                  </span>
                  <span>
                    {gb(disk.available, 0)} {t("sysinfo.free")}
                  </span>
                </div>
                <Bar thin pct={pct} label={t("sysinfo.ariaDisk", { name: disk.name, pct: Math.round(pct) })} />
              </div>
            );
          })}
        </section>
      )}

      {(sample.netDown !== undefined || sample.netUp !== undefined) && (
        <div className="si-line-row" data-block="network">
          <span>{t("sysinfo.network")}</span>
          <span>
            <ArrowDown size={12} aria-hidden="true" /> {rateText(sample.netDown)}
          </span>
          <span>
            <ArrowUp size={12} aria-hidden="true" /> {rateText(sample.netUp)}
          </span>
        </div>
      )}

      {battery && (
        <div className="si-line-row" data-block="battery">
          <span>{t("sysinfo.battery")}</span>
          {battery.charging ? <BatteryCharging size={14} aria-hidden="true" /> : <Battery size={14} aria-hidden="true" />}
          <span className={!battery.plugged && battery.percent <= 20 ? "si-danger" : undefined}>{Math.round(battery.percent)}%</span>
          <span>{t(battery.charging ? "sysinfo.battCharging" : battery.plugged ? "sysinfo.battPlugged" : "sysinfo.battOnBattery")}</span>
          {eta !== null && <span>{t("sysinfo.battEta", { eta })}</span>}
        </div>
      )}

      {sample.cpu.length === 0 && <p className="si-measuring">{t("sysinfo.measuring")}</p>}
      <p className="si-hint">{t("sysinfo.hint", { bar })}</p>
    </>
  );
}

function AppsTab({ sample, t }: { sample: SysSample; t: T }) {
  const apps = sample.apps ?? null;
  const gpus = sample.gpus ?? [];
  if (apps === null) return <p className="si-measuring">{t("sysinfo.measuring")}</p>;
  if (apps.length === 0) return <p className="si-measuring">{t("sysinfo.appsEmpty")}</p>;
  const gpuColumn = gpus.length > 0;
  const memColumn = apps.some((app) => (app.gpuMem ?? 0) > 0);
  const columns = ["minmax(0, 1fr)", "40px", ...(gpuColumn ? ["40px"] : []), ...(memColumn ? ["58px"] : [])].join(" ");
  return (
    <>
      <div className="si-apps" style={{ gridTemplateColumns: columns }}>
        <div className="si-apps-head" aria-hidden="true">
          <span>{t("sysinfo.colApp")}</span>
          <span>CPU</span>
          {gpuColumn && <span>GPU</span>}
          {memColumn && <span>{t("sysinfo.colMem")}</span>}
        </div>
        {apps.map((app) => (
          <div className="si-apps-row" key={app.name} data-app={app.name}>
            <span className="si-app-name" title={app.name}>
              {app.name}
              {app.procs > 1 ? ` ×${app.procs}` : ""}
            </span>
            <span>{pctText(app.cpu, "—")}</span>
            {gpuColumn && <span>{pctText(app.gpu, "")}</span>}
            {memColumn && <span>{gpuMemText(app.gpuMem) ?? ""}</span>}
          </div>
        ))}
      </div>
      <p className="si-hint">
        {t("sysinfo.appsHint")}
        {gpuColumn ? ` ${t(gpus.some((gpu) => gpu.unified) ? "sysinfo.appsMacMem" : "sysinfo.appsWin")}` : ""}
      </p>
    </>
  );
}

export default function SysinfoPanel() {
  const { t } = useI18n();
  const config = appConfigStore().use();
  const effective = configTrayMetric(config);
  const [tab, setTab] = useState<Tab>("system");
  const visible = usePopoverShown();
  const sample = useSamples(visible, tab === "apps");
  return (
    <div className="sysinfo" data-widget="sysinfo">
      <TabStrip
        tabs={[
          { id: "system", label: t("sysinfo.tabSystem"), icon: Cpu },
          { id: "apps", label: t("sysinfo.tabApps"), icon: LayoutGrid },
        ]}
        active={tab}
        onChange={(id) => setTab(id === "apps" ? "apps" : "system")}
      />
      {tab === "system" ? <SystemTab sample={sample} effective={effective} t={t} /> : <AppsTab sample={sample} t={t} />}
    </div>
  );
}
