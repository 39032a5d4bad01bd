import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { App } from './App';
import { loadStoredToken } from '../features/session/tokenStore';

// The credential store is asked before the first render rather than from the
// root's first effect, so that its answer travels while React builds the
// syncing screen instead of after it.
const storedToken = loadStoredToken();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App storedToken={storedToken} />
  </StrictMode>,
);
