// The developer tools' panel: the tab strip and the one tool shown.
import { useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { TabStrip } from "../../ui/tab-strip";
import { DEFAULT_INPUTS, TAB_IDS, TAB_LABELS, type DevtoolsInputs, type TabId } from "./tools";
import { JsonTab } from "./JsonTab";
import { Base64Tab } from "./Base64Tab";
import { HashTab } from "./HashTab";
import { IdsTab } from "./IdsTab";
import { EncodeTab } from "./EncodeTab";
import { RegexTab } from "./RegexTab";
import { JwtTab } from "./JwtTab";
import { TimeTab } from "./TimeTab";
import { CurlTab } from "./CurlTab";
import { SvgTab } from "./SvgTab";
import { CertTab } from "./CertTab";
import type { Patch } from "./tool-parts";
import "./devtools.css";

// One tool and its inputs, which live while its tab is shown: nothing is
// stored, so a password typed into a tool never reaches the disk.
function Tool({ tab }: { tab: TabId }) {
  const [inputs, setInputs] = useState<DevtoolsInputs>(DEFAULT_INPUTS);
  const patch = useRef<Patch>((change) => setInputs((current) => ({ ...current, ...change }))).current;
  const [curlCommand, setCurlCommand] = useState("");
  const tools: Record<TabId, () => ReactNode> = {
    json: () => <JsonTab inputs={inputs} patch={patch} />,
    base64: () => <Base64Tab inputs={inputs} patch={patch} />,
    hash: () => <HashTab inputs={inputs} patch={patch} />,
    ids: () => <IdsTab inputs={inputs} patch={patch} />,
    encode: () => <EncodeTab inputs={inputs} patch={patch} />,
    regex: () => <RegexTab inputs={inputs} patch={patch} />,
    jwt: () => <JwtTab />,
    time: () => <TimeTab inputs={inputs} patch={patch} />,
    curl: () => <CurlTab inputs={inputs} patch={patch} command={curlCommand} setCommand={setCurlCommand} />,
    svg: () => <SvgTab inputs={inputs} patch={patch} />,
    cert: () => <CertTab inputs={inputs} patch={patch} />,
  };
  return tools[tab]();
}

export function DevToolsPanel() {
  const { t } = useI18n();
  const [tab, setTab] = useState<TabId>("json");
  return (
    <div className="devtools" data-tab={tab} aria-label={t("devtools.toolsAria")}>
      <TabStrip tabs={TAB_IDS.map((id) => ({ id, label: TAB_LABELS[id] }))} active={tab} onChange={(id) => setTab(id as TabId)} />
      <Tool key={tab} tab={tab} />
    </div>
  );
}

export default DevToolsPanel;
