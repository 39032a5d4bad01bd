import { describe, expect, it } from 'vitest';
import type { TrainingSample } from './samples';
import { trainLogic, type TrainingDeps, type TrainingRequest } from './trainLogic';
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

const pdf = (name = 'invoice.pdf') => new File(['%PDF-1.4'], name, { type: 'application/pdf' });
const sheet = (name = 'ledger.xlsx') => new File(['x'], name);
const sample = (id: string, p: File | null, e: File | null): TrainingSample => ({ id, pdf: p, excel: e });
const reply = (content: string) => JSON.stringify({ success: true, choices: [{ message: { content } }] });
const SCHEMA = '{"type":"array","items":{"type":"object"}}';

// Runs one training against stand-ins for the reader, the service and the
// store, and records every outcome in the order it happened.
async function train(request: Partial<TrainingRequest>, deps: Partial<TrainingDeps> = {}) {
  const events: unknown[][] = [];
  const sent: { token: string; pdf: string; prompt: string }[] = [];
  await trainLogic(
    { logicName: 'Retail Logic', samples: [sample('a', pdf(), sheet())], selectedLogicId: null, token: 'tk_demo', ...request },
    {
      readHeaders: async () => ['Date', 'Vendor'],
      requestTraining: async (token, file, prompt) => {
        sent.push({ token, pdf: file.name, prompt });
        return reply(SCHEMA);
      },
      saveSchema: async (...args) => {
        events.push(['save', ...args]);
        return 7;
      },
      loadLogics: async () => {
        events.push(['reload']);
      },
      triggerToast: (...args) => events.push(['toast', ...args]),
      setTraining: (on) => events.push(['training', on]),
      log: {
        error: (...args: unknown[]) => events.push(['console.error', ...args.map(String)]),
        warn: (...args: unknown[]) => events.push(['console.warn', ...args.map(String)]),
      },
      ...deps,
    },
  );
  return { events, sent };
}

const failed = (text: string) => ['toast', 'error', TRAINING_ERROR, text];

describe('trainLogic', () => {
  it('saves a new logic under the trimmed name, reloads, then reports', async () => {
    const { events, sent } = await train({ logicName: '  Retail Logic  ' });
    expect(events).toEqual([
      ['training', true],
      ['save', 'Retail Logic', SCHEMA, undefined],
      ['reload'],
      ['toast', 'success', LOGIC_TRAINED, LOGIC_TRAINED_DESC],
      ['training', false],
    ]);
    expect(sent).toHaveLength(1);
    expect(sent[0].prompt).toContain('column headers: [Date, Vendor]. ');
  });

  it('updates the selected logic in place', async () => {
    const { events } = await train({ selectedLogicId: 3 });
    expect(events[1]).toEqual(['save', 'Retail Logic', SCHEMA, 3]);
  });

  it('uses the first sample holding both files', async () => {
    const samples = [sample('a', pdf('only.pdf'), null), sample('b', pdf('second.pdf'), sheet('second.csv')), sample('c', pdf('third.pdf'), sheet('third.csv'))];
    const { sent } = await train({ samples }, { readHeaders: async (file) => [file.name] });
    expect(sent.map((s) => s.pdf)).toEqual(['second.pdf']);
    expect(sent[0].prompt).toContain('[second.csv]');
  });

  it('keeps the rules from the first "{" to the last "}" of a wrapped answer', async () => {
    const { events } = await train({}, { requestTraining: async () => reply(`Sure!\n\`\`\`json\n${SCHEMA}\n\`\`\`\nDone.`) });
    expect(events[1]).toEqual(['save', 'Retail Logic', SCHEMA, undefined]);
  });

  it('goes on with the file-name hint when the headers cannot be read', async () => {
    const prompts: string[] = [];
    const { events } = await train(
      {},
      {
        readHeaders: async () => {
          throw new Error('stopped after 5 s');
        },
        requestTraining: async (_t, _f, prompt) => {
          prompts.push(prompt);
          return reply(SCHEMA);
        },
      },
    );
    expect(events[1]).toEqual(['console.warn', HEADERS_UNREADABLE_LOG, 'Error: stopped after 5 s']);
    expect(prompts[0]).toContain('defined by the reference file: "ledger.xlsx". ');
    expect(events).toContainEqual(['toast', 'success', LOGIC_TRAINED, LOGIC_TRAINED_DESC]);
  });

  it('refuses a blank name before anything else', async () => {
    const { events, sent } = await train({ logicName: '   ', samples: [sample('a', null, null)] });
    expect(events).toEqual([['toast', 'error', NAME_REQUIRED, NAME_REQUIRED_DESC]]);
    expect(sent).toEqual([]);
  });

  const unreachable = async (): Promise<string> => {
    throw new TypeError('Failed to fetch');
  };
  const answering = (body: string) => async () => body;

  it.each([
    ['no sample holds both files', { samples: [sample('a', pdf(), null), sample('b', null, sheet())] }, {}, NO_COMPLETE_SAMPLE, []],
    ['the service cannot be reached', {}, { requestTraining: unreachable }, 'Failed to fetch', []],
    ['the answer is not JSON', {}, { requestTraining: answering('<h1>502</h1>') }, INVALID_SERVER_RESPONSE, [['console.error', NON_JSON_LOG, '<h1>502</h1>']]],
    ['the answer is empty', {}, { requestTraining: answering('') }, INVALID_SERVER_RESPONSE, [['console.error', NON_JSON_LOG, '']]],
    ['the answer is JSON null', {}, { requestTraining: answering('null') }, INVALID_SERVER_RESPONSE, []],
    ['success false with error and message', {}, { requestTraining: answering('{"success":false,"error":"E","message":"M"}') }, 'E', []],
    ['status error', {}, { requestTraining: answering('{"success":true,"status":"error","message":"Down."}') }, 'Down.', []],
    [
      'the store refuses the save with its bare text',
      {},
      { saveSchema: () => Promise.reject('NOT NULL constraint failed: schemas.name') },
      'NOT NULL constraint failed: schemas.name',
      [],
    ],
    ['a failure without a text', {}, { saveSchema: () => Promise.reject(new Error('')) }, UNKNOWN_ERROR, []],
  ] as const)('%s: nothing is saved and the failure is toasted', async (_name, request, deps, text, logged) => {
    const { events } = await train(request as Partial<TrainingRequest>, deps as Partial<TrainingDeps>);
    expect(events.filter((e) => e[0] === 'save' || e[0] === 'reload' || e[1] === 'success')).toEqual([]);
    expect(events.at(-2)).toEqual(failed(text));
    expect(events.at(-3)?.slice(0, 2)).toEqual(['console.error', TRAINING_FAILED_LOG]);
    expect(events.slice(1, -3)).toEqual(logged);
    expect(events.at(0)).toEqual(['training', true]);
    expect(events.at(-1)).toEqual(['training', false]);
  });
});
