import { cutJsonObject } from '../../data/cleaners';
import type { TriggerToast } from '../../components/overlays';
import { failureText } from '../../host/failureText';
import type { TrainingSample } from './samples';
import { readTrainingAnswer } from './trainingAnswer';
import { trainingPrompt } from './trainingPrompt';
import {
  HEADERS_UNREADABLE_LOG,
  INVALID_SERVER_RESPONSE,
  LOGIC_TRAINED,
  LOGIC_TRAINED_DESC,
  NAME_REQUIRED,
  NAME_REQUIRED_DESC,
  NON_JSON_LOG,
  NO_COMPLETE_SAMPLE,
  TRAINING_ERROR,
  TRAINING_FAILED_LOG,
  UNKNOWN_ERROR,
} from './texts';

// The form as it stood when the train button was pressed; later edits do
// not reach a training under way.
export interface TrainingRequest {
  logicName: string;
  samples: readonly TrainingSample[];
  selectedLogicId: number | null;
  token: string;
}

export interface TrainingDeps {
  readHeaders(file: File): Promise<string[]>;
  requestTraining(token: string, pdf: File, prompt: string): Promise<string>;
  saveSchema(name: string, jsonRules: string, id?: number | null): Promise<number>;
  loadLogics(): Promise<void>;
  triggerToast: TriggerToast;
  setTraining(training: boolean): void;
  log: Pick<Console, 'error' | 'warn'>;
}

// Trains a logic from the first sample holding both files and saves it: as
// an update of the selected logic, else as a new one. Reports only through
// toasts and the console; never fails to its caller. Nothing is saved when
// a step fails.
export async function trainLogic(request: TrainingRequest, deps: TrainingDeps): Promise<void> {
  const name = request.logicName.trim();
  if (name === '') {
    deps.triggerToast('error', NAME_REQUIRED, NAME_REQUIRED_DESC);
    return;
  }
  deps.setTraining(true);
  try {
    const sample = request.samples.find((s) => s.pdf && s.excel);
    if (!sample?.pdf || !sample.excel) throw new Error(NO_COMPLETE_SAMPLE);

    let headers: string[] = [];
    try {
      headers = await deps.readHeaders(sample.excel);
    } catch (error) {
      // The file name still tells the model what the target is.
      deps.log.warn(HEADERS_UNREADABLE_LOG, error);
    }

    const body = await deps.requestTraining(request.token, sample.pdf, trainingPrompt(headers, sample.excel.name));
    const answer = readTrainingAnswer(body);
    if (answer.kind === 'non-json') {
      deps.log.error(NON_JSON_LOG, body);
      throw new Error(INVALID_SERVER_RESPONSE);
    }
    if (answer.kind === 'refused') throw new Error(answer.text);

    await deps.saveSchema(name, cutJsonObject(answer.content), request.selectedLogicId ?? undefined);
    await deps.loadLogics();
    deps.triggerToast('success', LOGIC_TRAINED, LOGIC_TRAINED_DESC);
  } catch (error) {
    deps.log.error(TRAINING_FAILED_LOG, error);
    deps.triggerToast('error', TRAINING_ERROR, failureText(error, UNKNOWN_ERROR));
  } finally {
    deps.setTraining(false);
  }
}
