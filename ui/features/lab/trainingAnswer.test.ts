import { describe, expect, it } from 'vitest';
import { readTrainingAnswer, type TrainingAnswer } from './trainingAnswer';
import { INVALID_SERVER_RESPONSE, SYNCHRONIZATION_ERROR, TRAINING_REFUSED } from './texts';

const content = (text: unknown) => JSON.stringify({ success: true, choices: [{ message: { content: text } }] });
const refused = (text: string): TrainingAnswer => ({ kind: 'refused', text });
const ok = (text: string): TrainingAnswer => ({ kind: 'content', content: text });

// Each row also shows which check comes first when an answer trips several.
describe('readTrainingAnswer', () => {
  it.each([
    ['a body that is not JSON', '<html>502</html>', { kind: 'non-json' }],
    ['an empty body', '', { kind: 'non-json' }],
    ['JSON null', 'null', refused(INVALID_SERVER_RESPONSE)],
    ['a JSON list', '[1]', refused(INVALID_SERVER_RESPONSE)],
    ['success false without texts', '{"success":false}', refused(TRAINING_REFUSED)],
    ['success false with a message', '{"success":false,"message":"No credit."}', refused('No credit.')],
    ['error before message', '{"error":"Bad PDF.","message":"Other."}', refused('Bad PDF.')],
    ['an error even with success true and choices', JSON.stringify({ success: true, error: 'Quota.', choices: [{ message: { content: '{}' } }] }), refused('Quota.')],
    ['an empty error is not set', '{"error":"","choices":[{"message":{"content":"{\\"a\\":1}"}}]}', ok('{"a":1}')],
    ['success false comes before status error', '{"success":false,"status":"error","message":"First."}', refused('First.')],
    ['status error with success true', '{"success":true,"status":"error","message":"Sync down."}', refused('Sync down.')],
    ['status error without a message', '{"status":"error"}', refused(SYNCHRONIZATION_ERROR)],
    ['success true without choices', '{"success":true}', ok('{}')],
    ['choices of the wrong type', '{"success":true,"choices":"abc"}', ok('{}')],
    ['a first choice without a message', '{"choices":[null]}', ok('{}')],
    ['an empty model text', content(''), ok('{}')],
    ['a model text that is not a text', content(42), refused(INVALID_SERVER_RESPONSE)],
    ['the model text as it came', content('Here:\n```json\n{"type":"array"}\n```'), ok('Here:\n```json\n{"type":"array"}\n```')],
  ])('%s', (_name, body, expected) => {
    expect(readTrainingAnswer(body)).toEqual(expected);
  });
});
