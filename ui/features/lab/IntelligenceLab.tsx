import { useCallback, useEffect, useState } from 'react';
import type { TriggerToast } from '../../components/overlays';
import { LocalDatabase, type LogicRow } from '../../data/localDatabase';
import { requestTraining } from '../../data/serviceClient';
import { LogicPanel, type PanelTab } from './LogicPanel';
import { PublishDialog } from './PublishDialog';
import { readExcelHeaders } from './readExcelHeaders';
import { newSample, withoutSample, type TrainingSample } from './samples';
import { failureText } from './failureText';
import { trainLogic } from './trainLogic';
import { TrainingColumn } from './TrainingColumn';
import { useMarketplace } from './useMarketplace';
import { usePublish } from './usePublish';
import {
  DEFAULT_LOGIC_NAME,
  DELETE_QUESTION,
  LOAD_LOGICS_FAILED_LOG,
  LOGIC_RENAMED,
  LOGIC_RENAMED_DESC,
  NAME_REQUIRED,
  NAME_REQUIRED_DESC,
  RENAME_FAILED,
  RENAME_FAILED_LOG,
} from './texts';

export interface IntelligenceLabProps {
  token: string;
  triggerToast: TriggerToast;
}

// The view of the tab "lab": trains extraction logics from a sample PDF and
// its filled spreadsheet, keeps and renames them, and trades them through
// the service's marketplace. Everything here lives only while the tab is
// shown; the logics themselves live in the store.
export function IntelligenceLab({ token, triggerToast }: IntelligenceLabProps) {
  const [samples, setSamples] = useState<TrainingSample[]>(() => [newSample()]);
  const [isTraining, setIsTraining] = useState(false);
  const [logicName, setLogicName] = useState(DEFAULT_LOGIC_NAME);
  const [logics, setLogics] = useState<LogicRow[]>([]);
  const [selectedLogicId, setSelectedLogicId] = useState<number | null>(null);
  const [panelTab, setPanelTab] = useState<PanelTab>('local');

  const loadLogics = useCallback(async () => {
    try {
      setLogics(await LocalDatabase().getSchemas());
    } catch (error) {
      console.error(LOAD_LOGICS_FAILED_LOG, error);
    }
  }, []);

  useEffect(() => {
    void loadLogics();
  }, [loadLogics]);

  const market = useMarketplace({ token, triggerToast, loadLogics, showLocalLogics: () => setPanelTab('local') });
  const publish = usePublish({ token, triggerToast });

  // A logic deleted meanwhile (in another window, say) is saved anew under
  // another id; a selection that still names the old id follows it.
  const saveLogic = async (name: string, rules: string, id?: number | null) => {
    const saved = await LocalDatabase().saveSchema(name, rules, id);
    if (id) setSelectedLogicId((current) => (current === id ? saved : current));
    return saved;
  };

  const train = () =>
    void trainLogic(
      { logicName, samples, selectedLogicId, token },
      {
        readHeaders: readExcelHeaders,
        requestTraining,
        saveSchema: saveLogic,
        loadLogics,
        triggerToast,
        setTraining: setIsTraining,
        log: console,
      },
    );

  const newLogic = () => {
    setSamples([newSample()]);
    setLogicName(DEFAULT_LOGIC_NAME);
    setSelectedLogicId(null);
  };

  const selectLogic = (logic: LogicRow) => {
    setLogicName(logic.name);
    setSelectedLogicId(logic.id);
  };

  // Writes the logic back under the new name with its rules unchanged, so
  // it keeps its id, its created_at and so its place in the list.
  const renameLogic = async () => {
    const name = logicName.trim();
    if (name === '') {
      triggerToast('error', NAME_REQUIRED, NAME_REQUIRED_DESC);
      return;
    }
    const logic = logics.find((l) => l.id === selectedLogicId);
    if (!logic) return;
    try {
      await saveLogic(name, logic.json_rules, logic.id);
    } catch (error) {
      console.error(RENAME_FAILED_LOG, error);
      triggerToast('error', RENAME_FAILED, failureText(error));
      return;
    }
    await loadLogics();
    triggerToast('success', LOGIC_RENAMED, LOGIC_RENAMED_DESC);
  };

  // A refused deletion is left unhandled on purpose: it reaches the console
  // as the web view's own report, and the list and form stay as they were.
  const deleteLogic = async (id: number) => {
    if (!window.confirm(DELETE_QUESTION)) return;
    await LocalDatabase().deleteSchema(id);
    await loadLogics();
    if (id === selectedLogicId) newLogic();
  };

  const choosePanelTab = (tab: PanelTab) => {
    if (tab === panelTab) return;
    setPanelTab(tab);
    if (tab === 'marketplace') void market.loadMarketplace();
  };

  return (
    <div data-testid="view-lab" className="mx-auto flex h-full w-full max-w-5xl gap-8 font-sans">
      <TrainingColumn
        samples={samples}
        logicName={logicName}
        isTraining={isTraining}
        hasSelection={selectedLogicId !== null}
        onLogicName={setLogicName}
        onNewLogic={newLogic}
        onAddSample={() => setSamples((current) => [...current, newSample()])}
        onRemoveSample={(id) => setSamples((current) => withoutSample(current, id))}
        onChooseFile={(id, kind, file) => setSamples((current) => current.map((s) => (s.id === id ? { ...s, [kind]: file } : s)))}
        onRename={() => void renameLogic()}
        onTrain={train}
      />
      <LogicPanel
        panelTab={panelTab}
        onPanelTab={choosePanelTab}
        logics={logics}
        selectedLogicId={selectedLogicId}
        submittedIds={publish.submittedIds}
        onSelect={selectLogic}
        onDelete={(id) => void deleteLogic(id)}
        onPublish={publish.openPublish}
        market={market}
      />
      {publish.isPublishOpen && publish.publishTarget && (
        <PublishDialog
          target={publish.publishTarget}
          description={publish.publishDescription}
          isPublishing={publish.isPublishing}
          onDescription={publish.setPublishDescription}
          onClose={publish.closePublish}
          onSubmit={() => void publish.submitPublish()}
        />
      )}
    </div>
  );
}
